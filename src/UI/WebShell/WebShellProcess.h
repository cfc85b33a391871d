#pragma once

#include "Platform/PipeChannel.h"
#include "UI/WebShell/Protocol/WebShellHandoff.h"
#include "UI/Windows/AppWindowControlling.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QProcess>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

// The web-app window, run in a process of its own (WebShellWindowProcess) for as long as it
// is open. Chromium cannot be shut down and started again inside one process, so a web
// engine loaded here would keep its libraries, its graphics context and its helper
// processes until the application quits; in a process of its own all of it goes when the
// window closes, and none of it is loaded before the window first opens. The process asks
// for the bearer token on every hand-off, and hands sign-in and sign-out back here.
class WebShellProcess : public QObject, public AppWindowControlling {
    Q_OBJECT
public:
    struct Options {
        // The window's program; empty: Companions::webWindowProgram().
        QString program;
        // The current bearer token, asked for on each hand-off.
        WebShellHandoff::TokenSource token;
        // The window asked to sign in (it has closed) or to sign out.
        std::function<void()> signIn;
        std::function<void()> signOut;
        // The build this side says it is and expects the program to be: a program of
        // another build is ended, as one that did not start.
        QByteArray build = PipeFraming::thisBuild();
        // How long the program has to say its hello once started, and to take each show
        // once sent (the web engine starts within it); one that does not is ended, as one
        // that did not start.
        std::chrono::milliseconds helloWait = std::chrono::seconds(15);
        std::chrono::milliseconds answerWait = std::chrono::seconds(20);
    };

    explicit WebShellProcess(Options options, QObject *parent = nullptr);
    ~WebShellProcess() override;

    // Starts the window's process, or brings its window forward.
    void show() override { show(std::nullopt); }
    void show(std::optional<QString> returnTo);
    // Asks the process to close its window; it ends once the window is gone.
    void closeWindow() override;

    bool isRunning() const { return m_process != nullptr; }
    QProcess *process() const { return m_process; }

signals:
    // The window is gone: it closed (its process is ending), the process failed to start,
    // it crashed, or it was of another build. The next show starts another process.
    void ended();

private:
    void start();
    void read(const QByteArray &body);
    void closed(PipeFraming::Fault fault);
    // Ends a program that cannot be talked to; the next show starts another.
    void refuse(const QString &why);
    void received(const QJsonObject &message);
    void send(const QByteArray &body);
    void release();
    static void reap(QProcess *process);
    static QCoro::Task<> answerToken(QPointer<WebShellProcess> self, QPointer<QProcess> process, qint64 id);

    Options m_options;
    QPointer<QProcess> m_process;
    // The current process's channel, a child of its process.
    QPointer<PipeChannel> m_channel;
    // Shows sent to the current process, how many it took (it takes them in order and says
    // so for each), and how many had been sent when the window was last closed from here. A
    // show can reach a process whose window the user has just closed, before its "closed" has
    // reached us: that process ignores it, and the window opens in the next process instead,
    // unless a close sent after the show undid it. Counting by position keeps a late "shown"
    // of a show from before a close from being taken for one sent after it.
    qint64 m_showsSent = 0;
    qint64 m_showsTaken = 0;
    qint64 m_showsBeforeClose = 0;
    std::optional<QString> m_lastReturnTo;
    // The shows sent and not yet taken, as the channel counts them owed, oldest first.
    std::deque<quint64> m_showsOwed;
};
