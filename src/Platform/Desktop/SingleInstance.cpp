#include "Platform/Desktop/SingleInstance.h"

#include "Config/AppConfig.h"
#include "Logging/Logger.h"
#include "Platform/Desktop/FreedesktopApplicationAdaptor.h"
#include "Platform/Desktop/InstanceLock.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

static const QString kSingleInstanceComponent = QStringLiteral("app");
static const QString kApplicationInterface = QStringLiteral("org.freedesktop.Application");
// Between attempts while the running copy is still making (or closing) its socket.
static constexpr unsigned long kRetryPauseMs = 20;

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

std::chrono::milliseconds remaining(const QDeadlineTimer &deadline)
{
    return std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 1));
}

// Whether something accepts connections on a socket path. Only a refused connection (or
// no file at all) means nobody does; a listener that is stopped or slow still counts,
// so its socket is never taken away from it.
bool somebodyListens(const sockaddr_un &address)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true;
    const int result = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    const int error = errno;
    ::close(fd);
    return result == 0 || (error != ECONNREFUSED && error != ENOENT);
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
    , m_applicationId(AppConfig::applicationId())
    , m_handOverWait(std::chrono::seconds(10))
{
}

SingleInstance::~SingleInstance()
{
    releaseLocal();
    if ((m_ownsBusName || m_exported) && !QCoreApplication::closingDown()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Without waiting for the answer: this runs on the way out, and a bus that hangs
        // would hold the whole end up for the call's time-out. The name goes with the
        // connection anyway; giving it back first only lets a new start have it sooner.
        if (m_ownsBusName)
            bus.interface()->asyncCall(QStringLiteral("ReleaseName"), m_applicationId);
        if (m_exported)
            bus.unregisterObject(objectPath(m_applicationId));
    }
}

QString SingleInstance::defaultSocketPath()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = QDir::tempPath() + QStringLiteral("/wendelbrook-") + QString::number(getuid());
    return base + QStringLiteral("/wendelbrook/instance.sock");
}

QString SingleInstance::objectPath(const QString &applicationId)
{
    return QLatin1Char('/') + QString(applicationId).replace(QLatin1Char('.'), QLatin1Char('/'));
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

SingleInstance::Claim SingleInstance::claim(const QStringList &links)
{
    const QDeadlineTimer deadline(m_handOverWait);
    bool useBus = QDBusConnection::sessionBus().isConnected() && exportOnBus();
    for (;;) {
        if (const std::optional<Claim> result = attempt(links, deadline, useBus))
            return *result;
        if (deadline.hasExpired())
            return unanswered();
        QThread::msleep(kRetryPauseMs);
    }
}

std::optional<SingleInstance::Claim> SingleInstance::attempt(const QStringList &links, const QDeadlineTimer &deadline,
                                                             bool &useBus)
{
    QString problem;
    if (!useBus) {
        switch (takeLocalOwnership(&problem)) {
        case LocalResult::Owned:
            return Claim{Outcome::Running, {}};
        case LocalResult::FolderRefused:
        case LocalResult::Failed:
            problem += QStringLiteral(" Without it there is no telling whether Wendelbrook already runs, "
                                      "so this start ends rather than risk a second copy.");
            Logger::shared().error(kSingleInstanceComponent, {pub(problem)});
            return Claim{Outcome::Refused, problem};
        case LocalResult::Held:
            return handOverResult(deliverOverSocket(links, remaining(deadline)));
        }
        return std::nullopt;
    }

    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> registered = bus->registerService(
        m_applicationId, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!registered.isValid()) {
        Logger::shared().warning(
            kSingleInstanceComponent,
            {"Cannot own the application id on the session bus: ", pub(registered.error().name())});
        useBus = false;
        return std::nullopt;
    }
    if (registered.value() != QDBusConnectionInterface::ServiceRegistered) {
        const QDBusReply<QString> owner = bus->serviceOwner(m_applicationId);
        if (!owner.isValid() || owner.value().isEmpty())
            return std::nullopt;
        return handOverResult(deliverOverBus(owner.value(), links, remaining(deadline)));
    }

    m_ownsBusName = true;
    switch (takeLocalOwnership(&problem)) {
    case LocalResult::Owned:
        return Claim{Outcome::Running, {}};
    case LocalResult::FolderRefused:
    case LocalResult::Failed:
        // The bus name alone keeps this copy the only one; only starts without a session
        // bus cannot find it.
        problem += QStringLiteral(" Starts without a session bus cannot reach this copy.");
        Logger::shared().error(kSingleInstanceComponent, {pub(problem)});
        return Claim{Outcome::Running, problem};
    case LocalResult::Held:
        // A copy that started without the bus holds the lock: that one is the running copy.
        bus->unregisterService(m_applicationId);
        m_ownsBusName = false;
        return handOverResult(deliverOverSocket(links, remaining(deadline)));
    }
    return std::nullopt;
}

std::optional<SingleInstance::Claim> SingleInstance::handOverResult(Delivery delivery)
{
    switch (delivery) {
    case Delivery::Accepted:
        return Claim{Outcome::HandedOver, {}};
    case Delivery::NoAnswer:
        return unanswered();
    case Delivery::NobodyThere:
        break;
    }
    return std::nullopt;
}

SingleInstance::Claim SingleInstance::unanswered()
{
    qint64 pid = InstanceLock::holderProcessId(lockPath());
    if (pid == 0 && QDBusConnection::sessionBus().isConnected()) {
        const QDBusReply<uint> busPid = QDBusConnection::sessionBus().interface()->servicePid(m_applicationId);
        pid = busPid.isValid() ? qint64(busPid.value()) : 0;
    }
    const QString who = pid > 0 ? QStringLiteral("Wendelbrook (process %1)").arg(pid) : QStringLiteral("Wendelbrook");
    const QString message = QStringLiteral("%1 is already running but did not answer within %2 ms; this start ends "
                                           "without starting a second copy.")
                                .arg(who)
                                .arg(m_handOverWait.count());
    Logger::shared().error(kSingleInstanceComponent, {pub(message)});
    return {Outcome::Unanswered, message};
}

QString SingleInstance::lockPath() const
{
    return QFileInfo(m_socketPath).absolutePath() + QStringLiteral("/instance.lock");
}

bool SingleInstance::exportOnBus()
{
    if (m_exported)
        return true;
    if (!m_adaptor) {
        m_adaptor = new FreedesktopApplicationAdaptor(this);
        connect(m_adaptor, &FreedesktopApplicationAdaptor::activateRequested, this, &SingleInstance::reopenRequested);
        connect(m_adaptor, &FreedesktopApplicationAdaptor::openRequested, this, [this](const QStringList &uris) {
            if (uris.isEmpty())
                emit reopenRequested();
            for (const QString &uri : uris)
                emit linkReceived(uri);
        });
    }
    // The object is there before the name is asked for, so a caller that finds the name
    // owned always finds the object too.
    m_exported = QDBusConnection::sessionBus().registerObject(objectPath(m_applicationId), this,
                                                              QDBusConnection::ExportAdaptors);
    if (!m_exported)
        Logger::shared().warning(kSingleInstanceComponent, "Cannot serve the application interface on the session bus");
    return m_exported;
}

SingleInstance::LocalResult SingleInstance::takeLocalOwnership(QString *problem)
{
    const QString folder = QFileInfo(m_socketPath).absolutePath();
    if (!prepareFolder(folder, problem))
        return LocalResult::FolderRefused;
    if (!m_lock)
        m_lock = std::make_unique<InstanceLock>(lockPath());
    switch (m_lock->tryAcquire()) {
    case InstanceLock::Result::Held:
        return LocalResult::Held;
    case InstanceLock::Result::Failed:
        *problem = QStringLiteral("Cannot lock %1: %2.").arg(lockPath(), m_lock->errorString());
        return LocalResult::Failed;
    case InstanceLock::Result::Acquired:
        break;
    }

    int fd = -1;
    switch (bindSocket(&fd, problem)) {
    case Bind::Bound:
        break;
    case Bind::InUse:
        // Something listens without holding the lock (a copy of an older build): hand over
        // to it rather than take its socket.
        m_lock->release();
        return LocalResult::Held;
    case Bind::Failed:
        m_lock->release();
        return LocalResult::Failed;
    }
    m_server = new QLocalServer(this);
    if (!m_server->listen(qintptr(fd))) {
        *problem = QStringLiteral("Cannot listen on %1: %2.").arg(m_socketPath, m_server->errorString());
        ::close(fd);
        delete m_server;
        m_server = nullptr;
        ::unlink(QFile::encodeName(m_socketPath).constData());
        m_lock->release();
        return LocalResult::Failed;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    return LocalResult::Owned;
}

SingleInstance::Bind SingleInstance::bindSocket(int *fd, QString *problem)
{
    const QByteArray path = QFile::encodeName(m_socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof(address.sun_path)) {
        *problem = QStringLiteral("The socket path %1 is too long.").arg(m_socketPath);
        return Bind::Failed;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));

    // Only the lock holder gets here, so a socket file nobody listens on is a crashed
    // copy's and can go; the second round is for the bind after removing it.
    for (int round = 0; round < 2; ++round) {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket < 0) {
            *problem = QStringLiteral("Cannot make a socket: %1.").arg(systemError(errno));
            return Bind::Failed;
        }
        if (::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0) {
            if (::listen(socket, 64) != 0) {
                *problem = QStringLiteral("Cannot listen on %1: %2.").arg(m_socketPath, systemError(errno));
                ::close(socket);
                ::unlink(path.constData());
                return Bind::Failed;
            }
            *fd = socket;
            return Bind::Bound;
        }
        const int error = errno;
        ::close(socket);
        if (error != EADDRINUSE) {
            *problem = QStringLiteral("Cannot bind %1: %2.").arg(m_socketPath, systemError(error));
            return Bind::Failed;
        }
        if (somebodyListens(address))
            return Bind::InUse;
        Logger::shared().info(kSingleInstanceComponent, "Removing the socket a copy that ended left behind");
        ::unlink(path.constData());
    }
    *problem = QStringLiteral("Cannot bind %1: it keeps coming back.").arg(m_socketPath);
    return Bind::Failed;
}

SingleInstance::Delivery SingleInstance::deliverOverBus(const QString &owner, const QStringList &links,
                                                        std::chrono::milliseconds timeout)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The call goes to the owner's unique name, so a copy that is stuck gets it once and a
    // copy that replaces it is called afresh.
    QDBusMessage call =
        QDBusMessage::createMethodCall(owner, objectPath(m_applicationId), kApplicationInterface,
                                       links.isEmpty() ? QStringLiteral("Activate") : QStringLiteral("Open"));
    if (links.isEmpty())
        call << QVariantMap();
    else
        call << links.mid(0, kMaxLinksPerConnection) << QVariantMap();
    const QDBusMessage reply = bus.call(call, QDBus::Block, int(timeout.count()));
    if (reply.type() == QDBusMessage::ReplyMessage)
        return Delivery::Accepted;
    const QDBusReply<bool> stillThere = bus.interface()->isServiceRegistered(owner);
    if (stillThere.isValid() && !stillThere.value())
        return Delivery::NobodyThere;
    Logger::shared().warning(kSingleInstanceComponent,
                             {"The running copy did not take the request: ", pub(reply.errorName())});
    return Delivery::NoAnswer;
}

SingleInstance::Delivery SingleInstance::deliverOverSocket(const QStringList &links, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(int(remaining(deadline).count()))) {
        // A full backlog (a stopped copy) times out; a refused or missing socket means the
        // copy holding the lock is still making it, or is on its way out.
        return socket.error() == QLocalSocket::SocketTimeoutError ? Delivery::NoAnswer : Delivery::NobodyThere;
    }
    QByteArray message;
    if (links.isEmpty()) {
        message = "reopen\n";
    } else {
        for (const QString &link : links.mid(0, kMaxLinksPerConnection))
            message += "link " + link.toUtf8().left(kMaxLineLength - 6).replace('\n', ' ') + '\n';
    }
    message += "end\n";
    socket.write(message);
    // Wait for the running copy's acknowledgement so the links are not lost when this
    // process exits.
    while (!socket.canReadLine()) {
        if (socket.state() != QLocalSocket::ConnectedState)
            return Delivery::NobodyThere;
        if (deadline.hasExpired())
            return Delivery::NoAnswer;
        socket.waitForReadyRead(int(remaining(deadline).count()));
    }
    return socket.readLine().trimmed() == "ok" ? Delivery::Accepted : Delivery::NobodyThere;
}

void SingleInstance::releaseLocal()
{
    if (m_server) {
        delete m_server;
        m_server = nullptr;
        // Still under the lock, so the file is this copy's own.
        ::unlink(QFile::encodeName(m_socketPath).constData());
    }
    if (m_lock)
        m_lock->release();
}

bool SingleInstance::prepareFolder(const QString &folder, QString *problem)
{
    const QByteArray path = QFile::encodeName(folder);
    const QByteArray parent = QFile::encodeName(QFileInfo(folder).absolutePath());
    QDir().mkpath(QFileInfo(folder).absolutePath());
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *problem = QStringLiteral("Cannot make the folder %1: %2.").arg(folder, systemError(errno));
        return false;
    }
    // The folder must be a real directory of ours that nobody else can enter, in a
    // parent nobody else controls; otherwise another user could stand in for the running
    // copy, or keep this user from running one.
    struct stat st { };
    if (::stat(parent.constData(), &st) != 0 || (st.st_uid != ::getuid() && st.st_uid != 0)) {
        *problem = QStringLiteral("The folder %1 belongs to another user (uid %2).")
                       .arg(QFileInfo(folder).absolutePath())
                       .arg(st.st_uid);
        return false;
    }
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *problem = QStringLiteral("%1 is not a folder.").arg(folder);
        return false;
    }
    if (st.st_uid != ::getuid()) {
        *problem = QStringLiteral("The folder %1 belongs to another user (uid %2).").arg(folder).arg(st.st_uid);
        return false;
    }
    if ((st.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        *problem = QStringLiteral("Cannot make the folder %1 private: %2.").arg(folder, systemError(errno));
        return false;
    }
    return true;
}

bool SingleInstance::peerIsSameUser(QLocalSocket *socket)
{
    ucred cred{};
    socklen_t length = sizeof(cred);
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return false;
    return cred.uid == getuid();
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!peerIsSameUser(socket)) {
            Logger::shared().warning(kSingleInstanceComponent, "Refused a start request from another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setProperty("links", 0);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(kMaxLineLength + 1);
        if (!line.endsWith('\n')) {
            socket->abort();
            return;
        }
        const QByteArray body = line.chopped(1);
        if (body == "end") {
            socket->write("ok\n");
            socket->disconnectFromServer();
            return;
        }
        if (body == "reopen") {
            emit reopenRequested();
            continue;
        }
        const int count = socket->property("links").toInt();
        if (body.startsWith("link ") && count < kMaxLinksPerConnection) {
            socket->setProperty("links", count + 1);
            emit linkReceived(QString::fromUtf8(body.mid(5)));
            continue;
        }
        socket->abort();
        return;
    }
    // A line longer than the limit never ends; drop such a sender.
    if (socket->bytesAvailable() > kMaxLineLength)
        socket->abort();
}
