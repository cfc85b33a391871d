#pragma once

#include "Platform/Completion.h"
#include "Platform/PipeChannel.h"
#include "UI/WebShell/Window/WebShellWindowController.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <optional>

class UserDefaults;

// The web-app window's own process (the program WebShellProcess starts): reads the
// application's messages on `input`, shows the window through a WebShellWindowController,
// asks the application for the token on each hand-off, and hands sign-in and sign-out back on
// `output`. It quits once the window has closed, the application has gone (its input ended,
// or ChildProgramEnd saw it die) or turned out to be of another build or to say what cannot
// be read, and on a termination signal.
class WebShellWindowProcess : public QObject {
    Q_OBJECT
public:
    // How long a hand-off waits for the application's token before going on without one.
    static constexpr std::chrono::seconds kTokenWait{30};

    WebShellWindowProcess(int input, int output, UserDefaults &frames, QObject *parent = nullptr);
    ~WebShellWindowProcess() override;

    // The whole program: the application object set up as the web engine needs it, the
    // desktop's theme followed, standard input and output as the channel.
    static int main(int argc, char *argv[]);

private:
    void read(const QByteArray &body);
    void closed(PipeFraming::Fault fault);
    // The application has gone, or wants this program gone: the window closes and the
    // process ends.
    void end();
    // The application cannot be talked to: the window closes and the process ends, failed.
    void refuse(const QString &why);
    void received(const QJsonObject &message);
    void send(const QByteArray &body);
    void windowGone();
    static QCoro::Task<std::optional<QString>> requestToken(QPointer<WebShellWindowProcess> self);

    UserDefaults &m_frames;
    PipeChannel m_channel;
    qint64 m_lastTokenRequest = 0;
    // The token requests still waiting for the application's answer, by id; an answer takes
    // its request out, so a second answer, or one for a request given up on, finds none.
    std::map<qint64, Completion<std::optional<QString>>> m_tokenAnswers;
    // The window has closed: the process is ending and opens no other.
    bool m_closed = false;
    std::unique_ptr<WebShellWindowController> m_controller;
};
