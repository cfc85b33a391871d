/*
 * Plays a scripted WebSocket server for tests, driven by the Qt event loop. A new TCP socket
 * becomes an entry in m_connections; its request head is peeked and recorded, and the scripted
 * answer decides whether QWebSocketServer takes the socket over, fixed bytes are written or
 * nothing happens. Once upgraded, a message passes through record(), which stores it, shows it to
 * the observer and lets answer() choose a reply. Signal handlers hold an entry's index, so entries
 * stay in place for the server's lifetime and a closed one is only flagged. Outgoing WebSocket
 * traffic goes through targets(), which picks the open connections.
 */
#include "support/PhoenixTestServer.h"

#include "support/WaitUntil.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

// Longest request head accepted, in bytes (16384), not counting the blank line that ends it.
constexpr qsizetype kMaxRequestHead = 16 * 1024;

// A status without a case still yields a well-formed status line: 418 becomes "HTTP/1.1 418
// Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 426:
        return "Upgrade Required";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// nlohmann::json does not know QString, so the text goes through a UTF-8 std::string, which
// converts to a JSON string on return.
nlohmann::json toJson(const QString &text)
{
    return text.toStdString();
}

} // namespace

// --- Records and scripts

std::optional<QByteArray> PhoenixTestServer::UpgradeRecord::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    // Nothing means the header was absent; a header sent without a value comes back as an empty
    // array instead.
    return std::nullopt;
}

int PhoenixTestServer::UpgradeRecord::headerCount(QByteArrayView name) const
{
    // Shows duplicates that header() hides: it returns the first match, while two headers of one
    // name count as 2 here.
    return int(std::count_if(headers.begin(), headers.end(), [&](const auto &header) {
        return QByteArrayView(header.first).compare(name, Qt::CaseInsensitive) == 0;
    }));
}

PhoenixTestServer::UpgradeAnswer PhoenixTestServer::UpgradeAnswer::accept()
{
    // The member defaults of UpgradeAnswer already say Accept.
    return {};
}

// Builds the whole response up front. refuse(503, "busy") starts with "HTTP/1.1 503 Service
// Unavailable" and carries "Content-Length: 4". Extra headers are appended as given after the
// fixed ones, so repeating a fixed name sends that header twice.
PhoenixTestServer::UpgradeAnswer PhoenixTestServer::UpgradeAnswer::refuse(int status, QByteArray body,
                                                                          Headers extraHeaders)
{
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    response += "Content-Type: text/plain\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    response += "Connection: close\r\n";
    for (const auto &[name, value] : extraHeaders)
        response += name + ": " + value + "\r\n";
    response += "\r\n" + body;
    return {Kind::Respond, response, true};
}

PhoenixTestServer::UpgradeAnswer PhoenixTestServer::UpgradeAnswer::raw(QByteArray response, bool closeAfter)
{
    return {Kind::Respond, std::move(response), closeAfter};
}

PhoenixTestServer::UpgradeAnswer PhoenixTestServer::UpgradeAnswer::ignore()
{
    return {Kind::Ignore, {}, false};
}

PhoenixTestServer::Reply PhoenixTestServer::Reply::ok(Json response, std::chrono::milliseconds delay)
{
    return {Kind::Send, QStringLiteral("ok"), std::move(response), delay};
}

PhoenixTestServer::Reply PhoenixTestServer::Reply::error(const QString &reason, std::chrono::milliseconds delay)
{
    // The inner braces are a key and a value, so nlohmann builds the object {"reason": "..."} and
    // not an array.
    return {Kind::Send, QStringLiteral("error"), Json{{"reason", reason.toStdString()}}, delay};
}

PhoenixTestServer::Reply PhoenixTestServer::Reply::withStatus(const QString &status, Json response,
                                                              std::chrono::milliseconds delay)
{
    return {Kind::Send, status, std::move(response), delay};
}

// Unlike having no script at all, this ends the search in takeReply(), so it can silence an event
// that has a default answer, such as "phx_join".
PhoenixTestServer::Reply PhoenixTestServer::Reply::none()
{
    return {Kind::None, {}, Json::object(), {}};
}

// --- Server

PhoenixTestServer::PhoenixTestServer(QObject *parent)
    : PhoenixTestServer(0, parent)
{
}

PhoenixTestServer::PhoenixTestServer(quint16 port, QObject *parent)
    : QObject(parent)
    , m_tcpServer(new QTcpServer(this))
    , m_webSocketServer(
          new QWebSocketServer(QStringLiteral("PhoenixTestServer"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_tcpServer, &QTcpServer::newConnection, this, &PhoenixTestServer::onNewTcpConnection);
    connect(m_webSocketServer, &QWebSocketServer::newConnection, this, &PhoenixTestServer::onUpgraded);
    // Listening starts after both signals are connected. A failure, for instance on a port already
    // in use, shows only in isListening(). With port 0 the system picks the port, and port()
    // reports the one it chose.
    m_tcpServer->listen(QHostAddress::LocalHost, port);
}

PhoenixTestServer::~PhoenixTestServer()
{
    // Sockets going away must not call back into a half-destroyed server.
    for (Connection &connection : m_connections) {
        // The QPointers turn null when Qt deletes a socket, so entries of long-gone connections
        // are skipped.
        if (connection.socket)
            connection.socket->disconnect(this);
        if (connection.tcp) {
            connection.tcp->disconnect(this);
            connection.tcp->abort();
        }
    }
    // Both servers are children of this object and are deleted by ~QObject, after the members used
    // by the slots are gone, so no signal may arrive from here on.
    m_webSocketServer->disconnect(this);
    m_tcpServer->disconnect(this);
}

bool PhoenixTestServer::isListening() const
{
    return m_tcpServer->isListening();
}

quint16 PhoenixTestServer::port() const
{
    return m_tcpServer->serverPort();
}

QUrl PhoenixTestServer::url() const
{
    // The path is only a starting point for clients: inspectRequest() records whatever path is
    // requested and accepts it all the same.
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/socket").arg(port()));
}

void PhoenixTestServer::setUpgradeAnswer(UpgradeAnswer answer)
{
    m_upgradeAnswer = std::move(answer);
}

void PhoenixTestServer::setNextUpgradeAnswer(UpgradeAnswer answer)
{
    // One entry is used up per inspected request, in the order added; when the queue is empty,
    // m_upgradeAnswer applies again.
    m_nextUpgradeAnswers.push_back(std::move(answer));
}

void PhoenixTestServer::setReply(const QString &event, Reply reply, const QString &topic)
{
    // Replaces any earlier persistent reply for the same pair. An omitted topic is a null QString,
    // which compares equal to an empty one, so takeReply() finds it under its any-topic key.
    m_replies[{topic, event}] = std::move(reply);
}

void PhoenixTestServer::setReplyOnce(const QString &event, Reply reply, const QString &topic)
{
    m_onceReplies[{topic, event}].push_back(std::move(reply));
}

// Stalling blocks the signals of the TCP socket, so QWebSocket never hears that data came, while
// the bytes still collect in the socket's buffer.
void PhoenixTestServer::setStalled(bool stalled)
{
    // Repeating the current state must do nothing, or a second un-stall would emit readyRead()
    // again.
    if (m_stalled == stalled)
        return;
    m_stalled = stalled;
    for (Connection &connection : m_connections) {
        // A connection still before its upgrade is left alone, so its request can be inspected;
        // onUpgraded() blocks it later if the stall still holds.
        if (!connection.upgraded || connection.closed || !connection.tcp)
            continue;
        // Unblocking has to come before the readyRead() below, since a signal emitted while
        // blocked is lost.
        connection.tcp->blockSignals(stalled);
        if (stalled)
            continue;
        // What arrived while stalled is waiting in the buffer: let QWebSocket read it.
        if (connection.tcp->bytesAvailable() > 0)
            emit connection.tcp->readyRead();
        // A disconnected() emitted while blocked went unheard.
        if (connection.tcp && connection.tcp->state() == QAbstractSocket::UnconnectedState)
            connection.closed = true;
    }
}

void PhoenixTestServer::onNewTcpConnection()
{
    // One newConnection() can stand for several waiting sockets, so take them until none is left.
    while (QTcpSocket *tcp = m_tcpServer->nextPendingConnection()) {
        // The size before push_back is the new entry's index. The handlers capture this number
        // because a reference would dangle once the vector grows.
        const int index = int(m_connections.size());
        Connection connection;
        connection.tcp = tcp;
        connection.peerPort = tcp->peerPort();
        m_connections.push_back(connection);
        connect(tcp, &QTcpSocket::readyRead, this, [this, index] { inspectRequest(index); });
        // Covers only connections that were refused, ignored or dropped before the upgrade;
        // afterwards QWebSocket::disconnected sets the flag.
        connect(tcp, &QTcpSocket::disconnected, this, [this, index] {
            Connection &connection = m_connections[std::size_t(index)];
            if (!connection.upgraded)
                connection.closed = true;
        });
        // Bytes that arrived before readyRead was connected would not be announced again, so look
        // at them now.
        if (tcp->bytesAvailable() > 0)
            inspectRequest(index);
    }
}

// Runs on each readyRead until the head is complete. Nothing is consumed meanwhile, so every run
// sees the request from its first byte, even if it came in pieces.
void PhoenixTestServer::inspectRequest(int index)
{
    Connection &connection = m_connections[std::size_t(index)];
    QTcpSocket *tcp = connection.tcp;
    if (connection.inspected || !tcp)
        return;
    // The 4 extra bytes leave room for the terminator: a head of exactly 16384 bytes is still
    // found complete within 16388.
    const QByteArray peeked = tcp->peek(kMaxRequestHead + 4);
    const qsizetype end = peeked.indexOf("\r\n\r\n");
    if (end < 0) {
        // No end within the limit: answer 431 right away. Such a request is not added to
        // m_upgrades and uses up no queued answer.
        if (peeked.size() > kMaxRequestHead) {
            connection.inspected = true;
            tcp->write(UpgradeAnswer::refuse(431).response);
            tcp->disconnectFromHost();
        }
        return;
    }
    // Must be set before the socket is handed over, because onUpgraded() only matches inspected
    // entries.
    connection.inspected = true;
    // From here on the socket is QWebSocketServer's or answered by us, not re-inspected.
    disconnect(tcp, &QTcpSocket::readyRead, this, nullptr);

    UpgradeRecord record;
    record.connection = index;
    const QList<QByteArray> lines = peeked.left(end).split('\n');
    // value() returns an empty array for a missing part, so a malformed request line is recorded
    // with empty fields instead of reading out of range.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    record.method = requestLine.value(0);
    record.target = requestLine.value(1);
    // "/socket/websocket?vsn=2.0.0" gives the path "/socket/websocket" and the query "vsn=2.0.0";
    // without a '?' the query stays empty.
    const qsizetype question = record.target.indexOf('?');
    record.path = QString::fromLatin1(question < 0 ? record.target : record.target.left(question));
    record.query = question < 0 ? QString() : QString::fromLatin1(record.target.mid(question + 1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            record.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    // Recorded before answering, so refused and ignored requests count for
    // waitForUpgradeRequests() too.
    m_upgrades.append(record);

    UpgradeAnswer answer = m_upgradeAnswer;
    if (!m_nextUpgradeAnswers.empty()) {
        answer = std::move(m_nextUpgradeAnswers.front());
        m_nextUpgradeAnswers.pop_front();
    }
    switch (answer.kind) {
    case UpgradeAnswer::Kind::Accept:
        // The head is still unread in the socket, and QWebSocketServer performs the handshake from
        // it.
        m_webSocketServer->handleConnection(tcp);
        break;
    case UpgradeAnswer::Kind::Respond:
        // Consumes the head and its 4-byte terminator, since nobody else will read them. Bytes
        // sent after the head stay in the buffer and show in unreadBytes().
        tcp->read(end + 4);
        tcp->write(answer.response);
        // Closes only after the pending response has been written, where abort() would discard it.
        if (answer.closeAfterResponse)
            tcp->disconnectFromHost();
        break;
    case UpgradeAnswer::Kind::Ignore:
        // The request stays in the buffer, so unreadBytes() includes it.
        break;
    }
}

void PhoenixTestServer::onUpgraded()
{
    while (QWebSocket *socket = m_webSocketServer->nextPendingConnection()) {
        // Makes the socket a child of this object rather than of the QWebSocketServer that created
        // it.
        socket->setParent(this);
        int index = -1;
        // QWebSocket does not expose its TCP socket, so the entry is found by the client's port.
        // The loop runs to the end and the highest index wins: a refused connection stays
        // inspected but not upgraded, and if its port is used again the newer entry is the right
        // one.
        for (std::size_t i = 0; i < m_connections.size(); ++i) {
            const Connection &candidate = m_connections[i];
            if (!candidate.upgraded && candidate.inspected && candidate.peerPort == socket->peerPort())
                index = int(i);
        }
        if (index < 0) {
            qWarning("PhoenixTestServer: upgraded socket matches no connection");
            socket->abort();
            continue;
        }
        Connection &connection = m_connections[std::size_t(index)];
        connection.socket = socket;
        connection.upgraded = true;
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, index](const QString &text) { record(index, false, text.toUtf8()); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, index](const QByteArray &data) { record(index, true, data); });
        // One counter for all connections.
        connect(socket, &QWebSocket::pong, this, [this] { ++m_pongCount; });
        // QWebSocket announces aboutToClose when a close frame arrives (and when we close
        // it ourselves), never for a connection that merely dropped; closeCode() alone
        // cannot tell, it reads 1000 either way.
        connect(socket, &QWebSocket::aboutToClose, this, [this, index] {
            Connection &closing = m_connections[std::size_t(index)];
            if (!m_closingOurselves && closing.socket && !closing.clientCloseCode)
                closing.clientCloseCode = int(closing.socket->closeCode());
        });
        connect(socket, &QWebSocket::disconnected, this,
                [this, index] { m_connections[std::size_t(index)].closed = true; });
        // An upgrade that completes during a stall was skipped by setStalled(), so it is silenced
        // here.
        if (m_stalled && connection.tcp)
            connection.tcp->blockSignals(true);
    }
}

// Never fails: data that is not a Phoenix frame comes back with isPhoenix false and the raw bytes
// kept. Binary messages are tried as JSON as well.
PhoenixTestServer::Frame PhoenixTestServer::parseFrame(int connection, bool binary, const QByteArray &data)
{
    Frame frame;
    frame.connection = connection;
    frame.receivedAt = ContinuousClock::now();
    frame.binary = binary;
    frame.data = data;
    // The final false turns off exceptions; a syntax error gives a discarded value instead.
    // Elements after the fifth are ignored.
    const Json json = Json::parse(data.begin(), data.end(), nullptr, false);
    if (json.is_discarded() || !json.is_array() || json.size() < 5)
        return frame;
    // ["1","2","room:a","phx_join",{}] passes, but [null,2,"room:a","phx_join",{}] does not,
    // because its ref is a number.
    const auto isRef = [](const Json &value) { return value.is_null() || value.is_string(); };
    if (!isRef(json[0]) || !isRef(json[1]) || !json[2].is_string() || !json[3].is_string())
        return frame;
    frame.isPhoenix = true;
    frame.joinRef = json[0];
    frame.ref = json[1];
    frame.topic = QString::fromStdString(json[2].get<std::string>());
    frame.event = QString::fromStdString(json[3].get<std::string>());
    frame.payload = json[4];
    return frame;
}

void PhoenixTestServer::record(int index, bool binary, const QByteArray &data)
{
    const Frame frame = parseFrame(index, binary, data);
    m_frames.append(frame);
    // m_taken runs parallel to m_frames: entry i tells whether waitForFrame() has already returned
    // frame i. The two must grow and be cleared together.
    m_taken.push_back(false);
    // The observer runs before the reply is looked up, so it can still script the answer to this
    // very frame.
    if (m_frameObserver)
        m_frameObserver(frame);
    answer(frame);
}

// Looks in order at one-time replies for the topic, one-time replies for any topic, persistent
// ones for the topic, persistent ones for any topic, then the defaults. With a persistent error
// for "phx_join" on "room:a" and a one-time ok for any topic, the first join of "room:a" gets the
// ok and later ones the error.
std::optional<PhoenixTestServer::Reply> PhoenixTestServer::takeReply(const QString &topic, const QString &event)
{
    for (const ReplyKey &key : {ReplyKey{topic, event}, ReplyKey{QString(), event}}) {
        const auto once = m_onceReplies.find(key);
        // A used-up queue stays in the map, so finding the key is not enough.
        if (once != m_onceReplies.end() && !once->second.empty()) {
            Reply reply = std::move(once->second.front());
            once->second.pop_front();
            return reply;
        }
    }
    for (const ReplyKey &key : {ReplyKey{topic, event}, ReplyKey{QString(), event}}) {
        const auto persistent = m_replies.find(key);
        if (persistent != m_replies.end())
            return persistent->second;
    }
    // Reached only without a scripted reply, so setReply("heartbeat", ...) overrides
    // setAnswersHeartbeats().
    if (topic == u"phoenix" && event == u"heartbeat")
        return m_answersHeartbeats ? Reply::ok() : Reply::none();
    if (event == u"phx_join")
        return Reply::ok();
    return std::nullopt;
}

void PhoenixTestServer::answer(const Frame &frame)
{
    if (!frame.isPhoenix)
        return;
    const std::optional<Reply> reply = takeReply(frame.topic, frame.event);
    if (!reply || reply->kind == Reply::Kind::None)
        return;
    const Json payload = {{"status", reply->status.toStdString()}, {"response", reply->response}};
    // Both refs are sent back unchanged, which is how the client matches the reply to its push.
    const Json message = Json::array({frame.joinRef, frame.ref, toJson(frame.topic), "phx_reply", payload});
    // Without a delay the reply leaves before record() returns. A delayed one can be overtaken by
    // replies to later frames.
    if (reply->delay <= std::chrono::milliseconds::zero()) {
        sendJson(frame.connection, message);
        return;
    }
    const QPointer<QWebSocket> socket = m_connections[std::size_t(frame.connection)].socket;
    ++m_pendingReplies;
    // With this object as context, the timer's callback is dropped if the server is destroyed
    // first.
    QTimer::singleShot(reply->delay, this, [this, socket, connection = frame.connection, message] {
        // Counted down even when the connection has gone and nothing is sent, so
        // pendingReplyCount() returns to 0.
        --m_pendingReplies;
        // A late reply goes only to the connection that asked, and only while it lives.
        if (socket && isOpen(connection))
            sendJson(connection, message);
    });
}

// Any negative number selects all open connections. With 0 and 2 open and 1 closed, targets(-1) is
// {0, 2} and targets(1) is empty, so sending to a closed or unknown connection does nothing.
// Callers use the socket unchecked because isOpen() has found it non-null.
std::vector<int> PhoenixTestServer::targets(int connection) const
{
    std::vector<int> indexes;
    for (std::size_t i = 0; i < m_connections.size(); ++i) {
        if ((connection < 0 || std::size_t(connection) == i) && isOpen(int(i)))
            indexes.push_back(int(i));
    }
    return indexes;
}

void PhoenixTestServer::sendJson(int connection, const Json &frame)
{
    // dump() throws on strings that are not valid UTF-8; such traffic has to go through
    // sendRawFrame() or sendRawBytes().
    sendText(QString::fromStdString(frame.dump()), connection);
}

void PhoenixTestServer::push(const QString &topic, const QString &event, const Json &payload, int connection)
{
    // Null refs mark a message that answers no push of the client.
    sendFrame(nullptr, nullptr, topic, event, payload, connection);
}

void PhoenixTestServer::sendFrame(const Json &joinRef, const Json &ref, const QString &topic, const QString &event,
                                  const Json &payload, int connection)
{
    sendJson(connection, Json::array({joinRef, ref, toJson(topic), toJson(event), payload}));
}

void PhoenixTestServer::pushPresenceState(const QString &topic, const Json &state, int connection)
{
    push(topic, QStringLiteral("presence_state"), state, connection);
}

void PhoenixTestServer::pushPresenceDiff(const QString &topic, const Json &joins, const Json &leaves, int connection)
{
    push(topic, QStringLiteral("presence_diff"), Json{{"joins", joins}, {"leaves", leaves}}, connection);
}

void PhoenixTestServer::sendText(const QString &text, int connection)
{
    for (int index : targets(connection))
        m_connections[std::size_t(index)].socket->sendTextMessage(text);
}

void PhoenixTestServer::sendBinary(const QByteArray &data, int connection)
{
    for (int index : targets(connection))
        m_connections[std::size_t(index)].socket->sendBinaryMessage(data);
}

void PhoenixTestServer::sendRawFrame(WebSocketFrameCodec::Opcode opcode, const QByteArray &payload, bool final,
                                     int connection)
{
    // The nullopt leaves the frame without a masking key.
    sendRawBytes(WebSocketFrameCodec::encodeFrame(opcode, payload, final, std::nullopt), connection);
}

void PhoenixTestServer::sendRawBytes(const QByteArray &bytes, int connection)
{
    // Selects through targets(), so raw bytes reach upgraded connections only; for bytes in place
    // of the handshake there is UpgradeAnswer::raw().
    for (int index : targets(connection)) {
        if (QTcpSocket *tcp = m_connections[std::size_t(index)].tcp)
            tcp->write(bytes);
    }
}

void PhoenixTestServer::closeConnection(int connection, QWebSocketProtocol::CloseCode code, const QString &reason)
{
    // close() emits aboutToClose while it runs. The flag keeps that handler from recording our own
    // code as the client's, and must be cleared afterwards so that later client closes are
    // recorded.
    m_closingOurselves = true;
    for (int index : targets(connection))
        m_connections[std::size_t(index)].socket->close(code, reason);
    m_closingOurselves = false;
}

void PhoenixTestServer::dropConnection(int connection)
{
    // Does not use targets(), which would leave out connections that were never upgraded.
    for (std::size_t i = 0; i < m_connections.size(); ++i) {
        Connection &entry = m_connections[i];
        if ((connection >= 0 && std::size_t(connection) != i) || entry.closed || !entry.tcp)
            continue;
        entry.tcp->abort();
        // Set by hand because a stalled socket has its signals blocked, so no handler would hear
        // of the abort.
        entry.closed = true;
    }
}

void PhoenixTestServer::pingClient(const QByteArray &payload, int connection)
{
    for (int index : targets(connection))
        m_connections[std::size_t(index)].socket->ping(payload);
}

int PhoenixTestServer::openConnectionCount() const
{
    return int(targets(-1).size());
}

bool PhoenixTestServer::isOpen(int connection) const
{
    // The range check lets callers pass any number, including -1, which is never open.
    if (connection < 0 || std::size_t(connection) >= m_connections.size())
        return false;
    const Connection &entry = m_connections[std::size_t(connection)];
    // The QPointer is tested too, as the socket may have been deleted.
    return entry.upgraded && !entry.closed && entry.socket;
}

qint64 PhoenixTestServer::unreadBytes(int connection) const
{
    if (connection < 0 || std::size_t(connection) >= m_connections.size())
        return 0;
    const QPointer<QTcpSocket> &tcp = m_connections[std::size_t(connection)].tcp;
    return tcp ? tcp->bytesAvailable() : 0;
}

std::optional<int> PhoenixTestServer::clientCloseCode(int connection) const
{
    if (connection < 0 || std::size_t(connection) >= m_connections.size())
        return std::nullopt;
    return m_connections[std::size_t(connection)].clientCloseCode;
}

QList<PhoenixTestServer::Frame> PhoenixTestServer::frames() const
{
    return m_frames;
}

QList<PhoenixTestServer::Frame> PhoenixTestServer::frames(const QString &event, const QString &topic) const
{
    QList<Frame> matching;
    for (const Frame &frame : m_frames) {
        // Frames that are not Phoenix frames never match; an empty topic matches all topics.
        if (frame.isPhoenix && frame.event == event && (topic.isEmpty() || frame.topic == topic))
            matching.append(frame);
    }
    return matching;
}

int PhoenixTestServer::frameCount(const QString &event, const QString &topic) const
{
    return int(frames(event, topic).size());
}

void PhoenixTestServer::clearFrames()
{
    m_frames.clear();
    m_taken.clear();
}

std::optional<PhoenixTestServer::Frame>
PhoenixTestServer::waitForFrame(const QString &event, std::chrono::milliseconds timeout, const QString &topic)
{
    std::optional<Frame> found;
    (void)waitUntil(
        [&] {
            // Scans from the start on each check, so a frame recorded before the call is found as
            // well. With two "phx_join" frames, the first call returns the earlier and the second
            // call the later one, while frames() keeps listing both. On timeout the result stays
            // empty.
            for (qsizetype i = 0; i < m_frames.size(); ++i) {
                const Frame &frame = m_frames[i];
                if (m_taken[std::size_t(i)] || !frame.isPhoenix || frame.event != event
                    || (!topic.isEmpty() && frame.topic != topic))
                    continue;
                m_taken[std::size_t(i)] = true;
                found = frame;
                return true;
            }
            return false;
        },
        timeout);
    return found;
}

bool PhoenixTestServer::waitForConnections(int count, std::chrono::milliseconds timeout)
{
    // Counts connections ever accepted, closed ones included, so count is a total since the start
    // and not a number of new ones.
    return waitUntil([&] { return connectionCount() >= count; }, timeout);
}

bool PhoenixTestServer::waitForOpenConnections(int count, std::chrono::milliseconds timeout)
{
    // Counts only what is open at that moment, so a connection that opens and closes between two
    // checks can be missed.
    return waitUntil([&] { return openConnectionCount() >= count; }, timeout);
}

bool PhoenixTestServer::waitForUpgradeRequests(int count, std::chrono::milliseconds timeout)
{
    return waitUntil([&] { return m_upgrades.size() >= count; }, timeout);
}

bool PhoenixTestServer::waitForClosed(int connection, std::chrono::milliseconds timeout)
{
    return waitUntil(
        [&] {
            // An index not accepted yet counts as not closed, so the wait may begin before the
            // connection exists.
            return connection >= 0 && std::size_t(connection) < m_connections.size()
                && m_connections[std::size_t(connection)].closed;
        },
        timeout);
}
