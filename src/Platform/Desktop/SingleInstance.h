#pragma once

#include <QObject>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class FreedesktopApplicationAdaptor;
class InstanceLock;
class QDeadlineTimer;
class QLocalServer;
class QLocalSocket;

// Keeps one running copy per user. The running copy owns the application id on the
// session bus and serves org.freedesktop.Application there, so desktops and later starts
// reach it; it also holds an flock()ed lock file beside a local socket in a folder only
// this user can enter, for starts that have no session bus. A later start hands its links
// (or a plain reopen) to the running copy and ends; it never becomes a second copy, not
// even when the running copy does not answer.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Running,    // this process is the running copy
        HandedOver, // the running copy took the links (or the reopen)
        Unanswered, // a copy runs but did not answer in time
        Refused,    // no safe way to tell whether a copy runs
    };
    struct Claim {
        Outcome outcome = Outcome::Refused;
        // For the user (standard error) and the log; set for every outcome but a plain
        // hand-over, and for a running copy that could not make its local socket.
        QString message;
    };

    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/wendelbrook/instance.sock, or a private folder under the temp dir.
    static QString defaultSocketPath();
    // The bus object of an application id: "/" and the id with dots as slashes.
    static QString objectPath(const QString &applicationId);

    // How long a later start keeps trying to reach a copy that holds the ownership.
    void setHandOverWait(std::chrono::milliseconds wait) { m_handOverWait = wait; }

    // Becomes the running copy, or hands `links` to the one that runs; waits at most the
    // hand-over wait. Blocks without running the event loop (call it before the loop).
    Claim claim(const QStringList &links);

    bool isListening() const;

    static constexpr qsizetype kMaxLineLength = 8192;
    static constexpr int kMaxLinksPerConnection = 16;

signals:
    void linkReceived(const QString &text);
    void reopenRequested();

private:
    enum class LocalResult { Owned, Held, FolderRefused, Failed };
    enum class Delivery { Accepted, NoAnswer, NobodyThere };
    enum class Bind { Bound, InUse, Failed };

    // One round: the outcome, or nothing when the running copy may be about to appear (or
    // to go) and another round should follow.
    std::optional<Claim> attempt(const QStringList &links, const QDeadlineTimer &deadline, bool &useBus);
    std::optional<Claim> handOverResult(Delivery delivery);
    Claim unanswered();
    QString lockPath() const;
    bool exportOnBus();
    LocalResult takeLocalOwnership(QString *problem);
    Bind bindSocket(int *fd, QString *problem);
    Delivery deliverOverBus(const QString &owner, const QStringList &links, std::chrono::milliseconds timeout);
    Delivery deliverOverSocket(const QStringList &links, std::chrono::milliseconds timeout);
    void releaseLocal();
    void acceptConnection();
    void readFrom(QLocalSocket *socket);
    static bool prepareFolder(const QString &folder, QString *problem);
    static bool peerIsSameUser(QLocalSocket *socket);

    QString m_socketPath;
    const QString m_applicationId;
    std::chrono::milliseconds m_handOverWait;
    std::unique_ptr<InstanceLock> m_lock;
    QLocalServer *m_server = nullptr;
    FreedesktopApplicationAdaptor *m_adaptor = nullptr;
    bool m_exported = false;
    bool m_ownsBusName = false;
};
