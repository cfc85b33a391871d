#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>

class QLocalServer;
class QLocalSocket;

// Keeps one running copy per user. A later start hands its links (or a plain reopen) to
// the running copy over a local socket in a folder only this user can reach, and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/wendelbrook/instance.sock, or a private folder under the temp dir.
    static QString defaultSocketPath();

    // True when a running copy accepted the links; an empty list asks it to come forward.
    bool forwardToRunning(const QStringList &links, std::chrono::milliseconds timeout);
    // Become the running copy. False when the socket cannot be made safely.
    bool listen();
    bool isListening() const;

    static constexpr qsizetype kMaxLineLength = 8192;
    static constexpr int kMaxLinksPerConnection = 16;

signals:
    void linkReceived(const QString &text);
    void reopenRequested();

private:
    void acceptConnection();
    void readFrom(QLocalSocket *socket);
    static bool prepareFolder(const QString &folder);
    static bool peerIsSameUser(QLocalSocket *socket);

    QString m_socketPath;
    QLocalServer *m_server = nullptr;
};
