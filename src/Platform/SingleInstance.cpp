/*
 * Lets a later start hand its links to the running copy over a local socket, as lines of text. The
 * sender writes "reopen" or "link ..." lines, then "end", and waits for "ok"; the receiver turns
 * the lines into signals. Both sides check the socket's folder first, and the receiver also checks
 * the user behind each connection. Call forwardToRunning() before listen(), which does not itself
 * ask whether a copy answers before it removes a socket in its way.
 */
#include "Platform/SingleInstance.h"

#include "Logging/Logger.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

static const QString kComponent = QStringLiteral("app");

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The user id keeps the fallback folders of different users apart: uid 1000 gets a name ending
    // in "-1000".
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = QDir::tempPath() + QStringLiteral("/wendelbrook-") + QString::number(getuid());
    return base + QStringLiteral("/wendelbrook/instance.sock");
}

bool SingleInstance::prepareFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    // The result is ignored because the lstat() below decides. It does not follow a link, so a
    // link to a folder fails the S_ISDIR test.
    QDir().mkpath(folder);
    struct stat st {};
    // The folder must be a real directory of ours that nobody else can enter; otherwise
    // another user could stand in for the running copy.
    if (lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return false;
    // Mode 0755 leaves 0055 under the mask and is tightened to 0700; mode 0700 leaves 0 and is not
    // touched.
    if ((st.st_mode & 0077) != 0 && chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

bool SingleInstance::forwardToRunning(const QStringList &links, std::chrono::milliseconds timeout)
{
    const QString folder = QFileInfo(m_socketPath).absolutePath();
    // The folder is looked for first because prepareFolder() would create it, and without it there
    // is no copy to reach.
    if (!QFileInfo(folder).isDir() || !prepareFolder(folder))
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(int(timeout.count())))
        return false;
    QByteArray message;
    if (links.isEmpty()) {
        message = "reopen\n";
    } else {
        // The 6 bytes are "link " and the newline, so 8186 bytes of link make a line of 8192. A
        // newline inside a link would split it into two lines, hence the space. Links past the
        // 16th are left out, as the receiver drops a connection that sends more.
        for (const QString &link : links.mid(0, kMaxLinksPerConnection))
            message += "link " + link.toUtf8().left(kMaxLineLength - 6).replace('\n', ' ') + '\n';
    }
    message += "end\n";
    socket.write(message);
    if (!socket.waitForBytesWritten(int(timeout.count())))
        return false;
    // Wait for the running copy's acknowledgement so the links are not lost when this
    // process exits.
    while (!socket.canReadLine()) {
        // The timeout applies to each wait, not to the whole exchange. A receiver that drops the
        // connection ends the wait with false.
        if (!socket.waitForReadyRead(int(timeout.count())))
            return false;
    }
    return socket.readLine().trimmed() == "ok";
}

bool SingleInstance::listen()
{
    const QString folder = QFileInfo(m_socketPath).absolutePath();
    if (!prepareFolder(folder)) {
        Logger::shared().error(kComponent, {"Cannot make the instance folder ", priv(folder)});
        return false;
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        // A copy that crashed leaves its socket behind; nobody answered on it, so it is stale.
        QLocalServer::removeServer(m_socketPath);
        if (!m_server->listen(m_socketPath)) {
            Logger::shared().error(kComponent, {"Cannot listen for later starts: ", priv(m_server->errorString())});
            delete m_server;
            m_server = nullptr;
            return false;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    return true;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

bool SingleInstance::peerIsSameUser(QLocalSocket *socket)
{
    ucred cred{};
    socklen_t length = sizeof(cred);
    // The kernel supplies these credentials, not the message, so the sender cannot choose them; if
    // they cannot be read, the connection is refused.
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return false;
    return cred.uid == getuid();
}

void SingleInstance::acceptConnection()
{
    // One newConnection signal may stand for several waiting connections.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!peerIsSameUser(socket)) {
            Logger::shared().warning(kComponent, "Refused a start request from another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The count lives on the socket, so each connection has its own allowance of links.
        socket->setProperty("links", 0);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that arrived before readyRead was connected may bring no further signal, so they
        // are read now.
        readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(kMaxLineLength + 1);
        // canReadLine() promised a newline, so its absence means the line was cut at the limit.
        if (!line.endsWith('\n')) {
            socket->abort();
            return;
        }
        const QByteArray body = line.chopped(1);
        if (body == "end") {
            socket->write("ok\n");
            // Closes only after the pending "ok" has been written, whereas abort() would discard
            // it.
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
        // An unknown line or a 17th link ends the connection without "ok", so the sender sees a
        // failure, though links already announced stay announced.
        socket->abort();
        return;
    }
    // A line longer than the limit never ends; drop such a sender.
    if (socket->bytesAvailable() > kMaxLineLength)
        socket->abort();
}
