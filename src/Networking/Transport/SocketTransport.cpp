/*
 * Drives one client WebSocket from TCP or TLS connect through the HTTP upgrade to framed messages
 * and close, on top of a Qt socket whose signals move it from phase to phase. Before the
 * connection is open, outgoing frames wait in m_outbox; once the upgrade is accepted they are
 * written in order, and the codec then turns incoming bytes into frames, messages and pong
 * answers. The ways a connection can end meet in settleAll(), which records the first error in
 * m_endError and posts it to whatever still waits. Later signals and calls look at m_endError, so
 * it has to be set before the socket is closed or aborted.
 */
#include "Networking/Transport/SocketTransport.h"

#include "Networking/Transport/HttpHeaders.h"
#include "Networking/Transport/HttpTarget.h"
#include "Platform/Scheduling.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>

using Opcode = WebSocketFrameCodec::Opcode;
using namespace std::chrono_literals;

namespace {

// Fixed by RFC 6455: the server appends it to the key before hashing, and acceptValue() must do
// the same for the two results to match.
constexpr QByteArrayView kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// cancel() sends 1000, the destructor 1001, and a violation of the framing rules is answered with
// 1002.
constexpr quint16 kCloseNormal = 1000;
constexpr quint16 kCloseGoingAway = 1001;
constexpr quint16 kCloseProtocolError = 1002;

// Headers the transport writes itself; a caller's own copy would contradict them.
bool isReservedHeader(QByteArrayView name)
{
    // The extension and subprotocol names are here because acceptResponse() treats a server's
    // choice of either as an error, which holds only while neither is offered.
    static const QByteArrayView reserved[] = {
        "host",
        "upgrade",
        "connection",
        "sec-websocket-key",
        "sec-websocket-version",
        "sec-websocket-extensions",
        "sec-websocket-protocol",
        "content-length",
        "transfer-encoding",
    };
    return std::any_of(std::begin(reserved), std::end(reserved),
                       [&](QByteArrayView candidate) { return candidate.compare(name, Qt::CaseInsensitive) == 0; });
}

// A returned value is the reason for refusal; nullopt means the header may be sent.
// startConnecting() asks before it creates a socket, so a bad header costs no connection.
std::optional<QString> invalidHeader(const QPair<QByteArray, QByteArray> &header)
{
    const auto &[name, value] = header;
    if (!HttpHeaders::isToken(name))
        return QStringLiteral("header name is not a token");
    if (isReservedHeader(name))
        return QStringLiteral("header %1 is set by the transport").arg(QString::fromLatin1(name));
    // A line break would let the value smuggle in headers of its own.
    if (value.contains('\r') || value.contains('\n') || value.contains('\0'))
        return QStringLiteral("header %1 has a line break or NUL in its value").arg(QString::fromLatin1(name));
    return std::nullopt;
}

// The comma-separated tokens of every header of that name, lower-cased.
QList<QByteArray> headerTokens(const WebSocketTransport::UpgradeResponse &response, QByteArrayView name)
{
    // "Connection: keep-alive, Upgrade" gives "keep-alive" and "upgrade". A header with an empty
    // value still adds one empty token.
    QList<QByteArray> tokens;
    for (const auto &[key, value] : response.headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &part : value.split(','))
            tokens.append(part.trimmed().toLower());
    }
    return tokens;
}

bool hasHeader(const WebSocketTransport::UpgradeResponse &response, QByteArrayView name)
{
    // Counts a header as present even when its value is empty, which headerTokens() followed by a
    // join could not show.
    return std::any_of(response.headers.begin(), response.headers.end(), [&](const auto &header) {
        return QByteArrayView(header.first).compare(name, Qt::CaseInsensitive) == 0;
    });
}

// Codes a close frame may carry on the wire (RFC 6455 7.4); others are not echoed.
bool isSendableCloseCode(quint16 code)
{
    // Leaves out 1004 to 1006, 1015 and the unassigned ranges. 1005, for instance, stands for "no
    // code was received" and must not appear in a frame.
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

// Gives senders their view of the ending: a cancellation passes through unchanged, and anything
// else becomes SendFailed with the same detail, so a Closed error still tells the sender which
// code the server gave.
TransportError sendErrorFor(const TransportError &ending)
{
    if (ending.transportCode() == TransportError::Code::Cancelled)
        return ending;
    return TransportError(TransportError::Code::SendFailed, ending.detail());
}

// Posting keeps the waiting sender from resuming in the middle of write() or settleAll(). The
// lambda holds copies, so it works even after the transport is gone.
void failLater(const Completion<> &sent, const TransportError &error)
{
    Scheduling::post([sent, error] { sent.fail(error); });
}

} // namespace

SocketTransport::SocketTransport(UpgradeRequest request)
    : SocketTransport(std::move(request), Options{})
{
}

// The codec takes its limit from m_options, not from the moved-from parameter, and this relies on
// m_options being declared before m_codec. PassOver makes the codec mark an oversized frame as
// dropped instead of ending the connection.
SocketTransport::SocketTransport(UpgradeRequest request, Options options)
    : m_request(std::move(request))
    , m_options(std::move(options))
    , m_codec(WebSocketFrameCodec::Role::Client, m_options.maxMessageSize, WebSocketFrameCodec::kDefaultAssembleFrom,
              WebSocketFrameCodec::OverLimit::PassOver)
{
    // From here on the scheduler can be called without checking whether it is empty.
    if (!m_options.scheduler)
        m_options.scheduler = Scheduling::continuous();
}

SocketTransport::~SocketTransport()
{
    stopTimers();
    if (m_socket) {
        // Comes first because abort() below emits signals that would otherwise run this object's
        // slots during its destruction.
        m_socket->disconnect(this);
        // A last attempt to say goodbye: flush() hands over what the system takes without
        // blocking, and abort() discards the rest. It writes to the socket directly, since write()
        // would answer a failure by calling fail().
        if (m_phase == Phase::Open && !m_closeSent) {
            m_socket->write(m_codec.encode(Opcode::Close, WebSocketFrameCodec::closePayload(kCloseGoingAway)));
            m_socket->flush();
        }
        m_socket->abort();
    }
    // Does nothing if the connection had ended before, because everything was settled then.
    settleAll(TransportError(TransportError::Code::Cancelled, QStringLiteral("transport destroyed")));
    delete m_socket;
}

void SocketTransport::resume()
{
    // Only the first call connects. No path leads back to Suspended, so resuming after cancel() or
    // a failure has no effect.
    if (m_state != State::Suspended)
        return;
    m_state = State::Running;
    startConnecting();
}

// Validates the whole request before any socket or timer exists. A refused request goes through
// fail() like a broken connection, so sends and receives queued before resume() get the error too.
void SocketTransport::startConnecting()
{
    const QUrl &url = m_request.url;
    const QString scheme = url.scheme().toLower();
    const bool secure = scheme == u"wss" || scheme == u"https";
    const auto invalid = [this](const QString &why) {
        fail(TransportError(TransportError::Code::ConnectionFailed, QStringLiteral("invalid upgrade request: ") + why));
    };
    if (!secure && scheme != u"ws" && scheme != u"http")
        return invalid(QStringLiteral("unsupported scheme \"%1\"").arg(scheme));
    if (!url.isValid() || url.host().isEmpty())
        return invalid(QStringLiteral("no host"));
    for (const auto &header : m_request.headers) {
        if (const auto why = invalidHeader(header))
            return invalid(*why);
    }
    if (secure && !QSslSocket::supportsSsl())
        return invalid(QStringLiteral("TLS is not available"));

    // RFC 6455 asks for 16 random bytes, which make 24 characters of base64. The key is kept so
    // that acceptResponse() can check the server's answer against it.
    QByteArray nonce(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(nonce.begin(), nonce.end());
    m_key = nonce.toBase64();

    m_phase = Phase::Connecting;
    // One limit covers the TCP connect, the TLS handshake and the HTTP answer together; zero or
    // less means no limit. The QPointer makes the callback harmless if the transport is destroyed
    // first.
    if (m_request.timeout > 0ms) {
        m_stopUpgradeTimer = m_options.scheduler(m_request.timeout, [self = QPointer(this)] {
            if (self)
                self->onUpgradeTimedOut();
        });
    }

    if (secure) {
        auto *socket = new QSslSocket(this);
        // Waits for encrypted rather than connected, so the request and its headers go out only
        // after the handshake and the certificate check.
        connect(socket, &QSslSocket::encrypted, this, &SocketTransport::onTransportReady);
        // Collects the texts for onSocketError() and does not call ignoreSslErrors(), so Qt goes
        // on to drop the connection.
        connect(socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
            for (const QSslError &error : errors)
                m_tlsErrors.append(error.errorString());
        });
        m_socket = socket;
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, &SocketTransport::onTransportReady);
    }
    // Set before connecting so the bound holds from the first byte; when the buffer is full, TCP
    // slows the server down.
    m_socket->setReadBufferSize(kReadChunk);
    connect(m_socket, &QTcpSocket::readyRead, this, &SocketTransport::onReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &SocketTransport::onSocketError);
    connect(m_socket, &QTcpSocket::disconnected, this, &SocketTransport::onDisconnected);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &SocketTransport::onBytesWritten);

    const quint16 port = quint16(url.port(secure ? 443 : 80));
    if (secure)
        static_cast<QSslSocket *>(m_socket)->connectToHostEncrypted(url.host(), port);
    else
        m_socket->connectToHost(url.host(), port);
}

void SocketTransport::onTransportReady()
{
    // A signal that arrives after the attempt has already ended must not start an upgrade.
    if (m_phase != Phase::Connecting)
        return;
    m_phase = Phase::Upgrading;
    // Turns off Nagle's algorithm, so small frames such as pings are not held back to be merged
    // with later ones.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);

    // Caller headers are pasted in without escaping. That is sound only because startConnecting()
    // has refused line breaks, NUL and the names written here.
    QByteArray head;
    head += "GET " + HttpTarget::path(m_request.url) + " HTTP/1.1\r\n";
    head += "Host: " + HttpTarget::host(m_request.url) + "\r\n";
    head += "Upgrade: websocket\r\n";
    head += "Connection: Upgrade\r\n";
    head += "Sec-WebSocket-Key: " + m_key + "\r\n";
    head += "Sec-WebSocket-Version: 13\r\n";
    for (const auto &[name, value] : m_request.headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    // Uses write(), not enqueue(): in this phase enqueue() would park the head in m_outbox, which
    // is not emptied until the server has answered it.
    write(head);
}

void SocketTransport::onReadyRead()
{
    if (!m_socket)
        return;
    switch (m_phase) {
    case Phase::Upgrading:
        readResponseHead();
        break;
    case Phase::Open:
        m_codec.append(m_socket->readAll());
        readFrames();
        break;
    default:
        // Nobody listens any more (closing or ended): drop it.
        m_socket->readAll();
        break;
    }
}

void SocketTransport::readResponseHead()
{
    std::optional<UpgradeResponse> answer;
    try {
        // Takes no more than the reader has room for and stops once the head is complete. If it is
        // still incomplete when the socket runs dry, the next readyRead carries on from here.
        while (!answer && m_socket->bytesAvailable() > 0) {
            m_responseReader.append(m_socket->read(m_responseReader.room()));
            answer = m_responseReader.take();
        }
    } catch (const TransportError &error) {
        fail(error);
        return;
    }
    if (!answer)
        return;
    const UpgradeResponse &response = *answer;
    // Stored before the status is judged, so response() can show the status and headers of a
    // refused upgrade.
    m_response = response;
    if (response.statusCode != 101) {
        fail(TransportError(TransportError::Code::UpgradeRefused,
                            QStringLiteral("upgrade refused with HTTP status %1").arg(response.statusCode)));
        return;
    }
    acceptResponse(response);
    // acceptResponse() returns nothing; a refusal shows only in m_endError, set by its call to
    // fail().
    if (m_endError)
        return;

    m_phase = Phase::Open;
    if (m_stopUpgradeTimer)
        std::exchange(m_stopUpgradeTimer, nullptr)();
    // The frame leaves the queue before it is written. If the write fails, write() fails this
    // frame's send itself while settleAll() fails those still queued, so none is settled twice.
    // The check of m_endError then ends the loop.
    while (!m_outbox.empty() && !m_endError) {
        OutgoingFrame frame = std::move(m_outbox.front());
        m_outbox.pop_front();
        write(frame.bytes, std::move(frame.sent));
    }
    if (m_endError)
        return;
    // Frames may have come in the same read as the head; readyRead will not repeat them.
    m_codec.append(m_responseReader.takeRest());
    // Has to follow the reader's leftover bytes, which arrived before those still in the socket.
    m_codec.append(m_socket->readAll());
    readFrames();
}

void SocketTransport::acceptResponse(const UpgradeResponse &response)
{
    const auto refuse = [this](const QString &why) {
        fail(TransportError(TransportError::Code::ProtocolError, QStringLiteral("invalid upgrade response: ") + why));
    };
    if (!headerTokens(response, "upgrade").contains("websocket"))
        return refuse(QStringLiteral("no Upgrade: websocket"));
    if (!headerTokens(response, "connection").contains("upgrade"))
        return refuse(QStringLiteral("no Connection: Upgrade"));
    // Base64 is case-sensitive: compared as sent, and only one answer counts.
    QList<QByteArray> accepts;
    for (const auto &[key, value] : response.headers) {
        if (QByteArrayView(key).compare("sec-websocket-accept", Qt::CaseInsensitive) == 0)
            accepts.append(value);
    }
    // Two accept headers are refused even if both are right.
    if (accepts.size() != 1 || accepts.first() != acceptValue(m_key))
        return refuse(QStringLiteral("wrong Sec-WebSocket-Accept"));
    // An empty extensions header passes because its tokens join to nothing, whereas any
    // subprotocol header is refused below, empty or not.
    if (!headerTokens(response, "sec-websocket-extensions").join().isEmpty())
        return refuse(QStringLiteral("an extension was chosen though none was offered"));
    if (hasHeader(response, "sec-websocket-protocol"))
        return refuse(QStringLiteral("a subprotocol was chosen though none was offered"));
}

void SocketTransport::readFrames()
{
    // The phase is checked again for each frame, since handling one can end the connection; frames
    // behind a close frame or a protocol error stay unread. When the codec has no whole frame
    // left, the loop waits for more bytes.
    while (m_phase == Phase::Open) {
        std::optional<WebSocketFrameCodec::Frame> frame;
        try {
            frame = m_codec.takeFrame();
        } catch (const TransportError &error) {
            fail(error, kCloseProtocolError);
            return;
        }
        if (!frame)
            return;
        handleFrame(std::move(*frame));
    }
}

void SocketTransport::handleFrame(WebSocketFrameCodec::Frame frame)
{
    const auto protocolError = [this](const QString &why, quint16 closeCode = kCloseProtocolError) {
        fail(TransportError(TransportError::Code::ProtocolError, why), closeCode);
    };
    switch (frame.opcode) {
    case Opcode::Text:
    case Opcode::Binary: {
        const auto kind = frame.opcode == Opcode::Text ? Message::Kind::Text : Message::Kind::Binary;
        // Only a new text or binary frame is an error here. Pings, pongs and close frames may come
        // between fragments and leave the fragment state alone.
        if (m_fragmentKind)
            return protocolError(QStringLiteral("a new message began inside a fragmented one"));
        if (frame.final)
            return deliver(Message{kind, std::move(frame.payload), frame.dropped});
        // Continuation frames do not carry the type, so it is remembered from the first fragment.
        // A set m_fragmentKind also marks that a message is under way.
        m_fragmentKind = kind;
        m_fragments = std::move(frame.payload);
        m_fragmentsTooLarge = frame.dropped;
        return;
    }
    case Opcode::Continuation:
        if (!m_fragmentKind)
            return protocolError(QStringLiteral("continuation frame outside a fragmented message"));
        // Subtracting from the limit avoids adding two sizes that could overflow. With a limit of
        // 16 MiB and 10 MiB held, a 7 MiB fragment exceeds the 6 MiB left. What was collected is
        // then released, and later fragments are skipped up to the final one.
        if (!m_fragmentsTooLarge
            && (frame.dropped || frame.payload.size() > m_options.maxMessageSize - m_fragments.size())) {
            m_fragmentsTooLarge = true;
            m_fragments = QByteArray();
        }
        if (!m_fragmentsTooLarge)
            m_fragments.append(frame.payload);
        if (frame.final) {
            // The state is reset while the message is handed over, so the next one starts fresh.
            // An oversized message is still delivered, with empty data and the flag set, and takes
            // its place in the order.
            const Message::Kind kind = *std::exchange(m_fragmentKind, std::nullopt);
            const bool tooLarge = std::exchange(m_fragmentsTooLarge, false);
            deliver(Message{kind, std::exchange(m_fragments, {}), tooLarge});
        }
        return;
    case Opcode::Ping:
        // A pong must carry the ping's payload back unchanged.
        write(m_codec.encode(Opcode::Pong, frame.payload));
        return;
    case Opcode::Pong:
        handlePong(frame.payload);
        return;
    case Opcode::Close:
        handleClose(frame.payload);
        return;
    }
}

void SocketTransport::handlePong(const QByteArray &payload)
{
    // Our pings carry their number; a pong answers that ping and every older one (a busy
    // server may answer only the latest). A pong we cannot match answers the oldest.
    bool isNumber = false;
    const quint64 id = payload.toULongLong(&isNumber);
    // With pings 4, 5 and 6 waiting, "5" matches at index 1 and answers two, 4 and 5. "abc", or
    // the number 3 that is no longer waiting, answers just 4. With none waiting, the pong is
    // ignored.
    std::size_t answered = m_pings.empty() ? 0 : 1;
    if (isNumber) {
        const auto match =
            std::find_if(m_pings.begin(), m_pings.end(), [id](const PendingPing &ping) { return ping.id == id; });
        if (match != m_pings.end())
            answered = std::size_t(match - m_pings.begin()) + 1;
    }
    for (std::size_t i = 0; i < answered; ++i) {
        auto handler = std::move(m_pings.front().handler);
        m_pings.pop_front();
        Scheduling::post([handler = std::move(handler)] { handler(std::nullopt); });
    }
}

void SocketTransport::handleClose(const QByteArray &payload)
{
    const WebSocketFrameCodec::Close close = WebSocketFrameCodec::parseClose(payload);
    if (!m_closeSent) {
        // A 1001 from the server is answered with 1001; a missing code or one such as 1005 gets a
        // close frame with an empty payload.
        const QByteArray answer = close.code && isSendableCloseCode(*close.code)
            ? WebSocketFrameCodec::closePayload(*close.code)
            : QByteArray();
        write(m_codec.encode(Opcode::Close, answer));
        m_closeSent = true;
    }
    QString detail = close.code ? QStringLiteral("closed by the server with code %1").arg(*close.code)
                                : QStringLiteral("closed by the server");
    if (!close.reason.isEmpty())
        detail += QStringLiteral(": ") + QString::fromUtf8(close.reason);
    // Recorded before the socket disconnects, so onDisconnected() finds m_endError set and does
    // not report a missing close frame. Messages that have already arrived stay in m_messages for
    // receive().
    settleAll(TransportError(TransportError::Code::Closed, detail));
    m_phase = Phase::Ended;
    if (m_state != State::Canceling)
        m_state = State::Completed;
    // The server ends the TCP connection; leaving first is allowed and spares a wait.
    m_socket->disconnectFromHost();
}

// Messages and receivers are paired first come, first served. A message is stored only when no
// receiver waits, and receive() stores a handler only when no message does, so at most one of the
// two queues holds anything.
void SocketTransport::deliver(Message message)
{
    // A message that filled the receive buffer shares it, usually with room to spare.
    if (!message.data.isEmpty() && message.data.data_ptr().freeSpaceAtEnd() < kMessageReadAhead)
        message.data.reserve(message.data.size() + kMessageReadAhead);
    if (!m_receivers.empty()) {
        auto receiver = std::move(m_receivers.front());
        m_receivers.pop_front();
        Scheduling::post([receiver = std::move(receiver), message = std::move(message)] { receiver(message); });
        return;
    }
    m_messages.push_back(std::move(message));
}

void SocketTransport::onSocketError(QAbstractSocket::SocketError error)
{
    // The waiters were settled by cancel(), so an error now merely means that the wait for the
    // close frame is over.
    if (m_state == State::Canceling) {
        finishCanceling();
        return;
    }
    if (m_endError)
        return;
    // Qt reports a hang-up by the peer both as this error and as disconnected; sending both
    // through one method gives the same result whichever comes first.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onDisconnected();
        return;
    }
    QString detail = m_socket->errorString();
    if (!m_tlsErrors.isEmpty())
        detail += QStringLiteral(" (") + m_tlsErrors.join(QStringLiteral("; ")) + u')';
    fail(TransportError(TransportError::Code::ConnectionFailed, detail));
}

void SocketTransport::onDisconnected()
{
    if (m_state == State::Canceling) {
        finishCanceling();
        return;
    }
    if (m_endError)
        return;
    // Before the upgrade is answered, a hang-up is a failed connection; afterwards it is a
    // connection that closed.
    if (m_phase == Phase::Connecting || m_phase == Phase::Upgrading)
        fail(TransportError(TransportError::Code::ConnectionFailed,
                            QStringLiteral("the server closed the connection before answering the upgrade")));
    else
        fail(
            TransportError(TransportError::Code::Closed, QStringLiteral("the connection ended without a close frame")));
}

// Matches written bytes to sends by running total. After a 200-byte head and a 50-byte text frame,
// that send has the end offset 250: a signal for 200 bytes completes nothing, and one for 50 more
// completes it. One signal may complete several sends.
void SocketTransport::onBytesWritten(qint64 bytes)
{
    m_bytesWritten += bytes;
    while (!m_sends.empty() && m_sends.front().endOffset <= m_bytesWritten) {
        m_sends.front().sent.complete();
        m_sends.pop_front();
    }
}

void SocketTransport::onUpgradeTimedOut()
{
    // The timer has fired, so its cancel function is dropped before fail() leads to settleAll(),
    // which would call it.
    m_stopUpgradeTimer = nullptr;
    if (m_phase != Phase::Connecting && m_phase != Phase::Upgrading)
        return;
    fail(TransportError(TransportError::Code::ConnectionFailed,
                        QStringLiteral("no upgrade answer within %1 ms").arg(m_request.timeout.count())));
}

void SocketTransport::cancel()
{
    if (m_state == State::Canceling || m_state == State::Completed)
        return;
    // Messages not yet read are thrown away here, while after a server close or a failure
    // receive() still hands them out.
    m_messages.clear();
    const bool open = m_phase == Phase::Open && m_socket;
    if (open && !m_closeSent) {
        write(m_codec.encode(Opcode::Close, WebSocketFrameCodec::closePayload(kCloseNormal)));
        m_closeSent = true;
    }
    settleAll(TransportError(TransportError::Code::Cancelled, QStringLiteral("cancelled")));
    // Without an open WebSocket there is no close frame to drain, so cancelling finishes at once,
    // also when resume() was never called. The socket state is checked as well because a failed
    // write of the close frame has already aborted it.
    if (!open || m_socket->state() == QAbstractSocket::UnconnectedState) {
        m_phase = Phase::Ended;
        m_state = State::Completed;
        if (m_socket)
            m_socket->abort();
        return;
    }
    // State, phase and timer are in place before disconnectFromHost(), which can emit disconnected
    // at once when nothing is left to write; finishCanceling() acts only in the Canceling state.
    m_state = State::Canceling;
    m_phase = Phase::Closing;
    // Lets the close frame drain; the grace period bounds a peer that stopped reading.
    m_stopCloseGrace = m_options.scheduler(m_options.closeGracePeriod, [self = QPointer(this)] {
        if (self)
            self->finishCanceling();
    });
    m_socket->disconnectFromHost();
}

void SocketTransport::finishCanceling()
{
    // The grace timer, a socket error and the disconnect can each get here; the first one does the
    // work. The state changes before abort(), so the signals from abort() do not start it again.
    if (m_state != State::Canceling)
        return;
    m_state = State::Completed;
    m_phase = Phase::Ended;
    stopTimers();
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
}

void SocketTransport::receive(std::function<void(ReceiveResult)> handler)
{
    if (!handler)
        return;
    // Stored messages come before the end error, so a reader gets everything that arrived ahead of
    // a close and then the error. Each call takes one message or one error.
    if (!m_messages.empty()) {
        Message message = std::move(m_messages.front());
        m_messages.pop_front();
        Scheduling::post([handler = std::move(handler), message = std::move(message)] { handler(message); });
        return;
    }
    if (m_endError) {
        Scheduling::post([handler = std::move(handler), error = *m_endError] { handler(error); });
        return;
    }
    m_receivers.push_back(std::move(handler));
}

// Finishes when the socket reports the frame's bytes as written, which does not mean the server
// has read them. After queueSend() the coroutine uses only its own locals, so destroying the
// transport while it waits just makes it fail with Cancelled.
QCoro::Task<> SocketTransport::send(QString text)
{
    Completion<> sent;
    queueSend(text.toUtf8(), sent);
    co_await sent.wait();
}

void SocketTransport::queueSend(QByteArray utf8, Completion<> sent)
{
    if (m_endError) {
        failLater(sent, sendErrorFor(*m_endError));
        return;
    }
    enqueue({m_codec.encode(Opcode::Text, utf8), std::move(sent)});
}

void SocketTransport::sendPing(std::function<void(std::optional<TransportError>)> pongHandler)
{
    // Pongs are matched by position in m_pings, so a ping without a handler needs an entry and
    // something callable too.
    if (!pongHandler)
        pongHandler = [](std::optional<TransportError>) {};
    if (m_endError) {
        Scheduling::post([handler = std::move(pongHandler), error = *m_endError] { handler(error); });
        return;
    }
    const quint64 id = m_nextPingId++;
    // Registered before it is written: if the write fails, settleAll() finds the ping and passes
    // the error to its handler.
    m_pings.push_back({id, std::move(pongHandler)});
    enqueue({m_codec.encode(Opcode::Ping, QByteArray::number(id)), std::nullopt});
}

void SocketTransport::enqueue(OutgoingFrame frame)
{
    // Frames are parked only before the connection opens. Once it has ended, callers have already
    // returned on m_endError.
    if (m_phase == Phase::Open)
        write(frame.bytes, std::move(frame.sent));
    else
        m_outbox.push_back(std::move(frame));
}

void SocketTransport::write(const QByteArray &bytes, std::optional<Completion<>> sent)
{
    const qint64 written = m_socket ? m_socket->write(bytes) : -1;
    // The socket buffers what it accepts, so a short count means failure and not "try again". The
    // send is failed here because it is not yet in m_sends, where settleAll() would find it.
    if (written != bytes.size()) {
        const QString why = m_socket ? m_socket->errorString() : QStringLiteral("no connection");
        if (sent)
            failLater(*sent, TransportError(TransportError::Code::SendFailed, why));
        if (!m_endError)
            fail(TransportError(TransportError::Code::ConnectionFailed, QStringLiteral("could not write: ") + why));
        return;
    }
    // Counts the upgrade head and control frames as well, since bytesWritten reports those too;
    // leaving any out would complete later sends too early.
    m_bytesQueued += written;
    if (sent)
        m_sends.push_back({m_bytesQueued, std::move(*sent)});
}

void SocketTransport::fail(const TransportError &error, std::optional<quint16> closeCode)
{
    // The first error stands; what follows from it, such as the disconnect after an abort, is
    // ignored.
    if (m_endError)
        return;
    if (closeCode && m_phase == Phase::Open && m_socket && !m_closeSent) {
        m_closeSent = true;
        // If this write fails, write() calls fail() again without a close code. That inner call
        // settles everything with the write error, and settleAll() below then does nothing. The
        // flush gives the frame a chance to leave before abort() drops the buffer.
        write(m_codec.encode(Opcode::Close, WebSocketFrameCodec::closePayload(*closeCode)));
        m_socket->flush();
    }
    settleAll(error);
    m_phase = Phase::Ended;
    if (m_state != State::Canceling)
        m_state = State::Completed;
    if (m_socket)
        m_socket->abort();
}

void SocketTransport::settleAll(const TransportError &error)
{
    if (m_endError)
        return;
    // Set first, as it marks the end for every other method. The queues are then emptied by
    // exchange, and the handlers are posted, so none of them runs while this loop is at work.
    m_endError = error;
    if (m_stopUpgradeTimer)
        std::exchange(m_stopUpgradeTimer, nullptr)();
    m_fragmentKind.reset();
    m_fragments.clear();
    m_fragmentsTooLarge = false;

    // Handed out in the order they were registered, each in its own turn of the loop.
    for (auto &ping : std::exchange(m_pings, {}))
        Scheduling::post([handler = std::move(ping.handler), error] { handler(error); });
    for (auto &receiver : std::exchange(m_receivers, {}))
        Scheduling::post([receiver = std::move(receiver), error] { receiver(error); });
    const TransportError sendError = sendErrorFor(error);
    for (auto &pending : std::exchange(m_sends, {}))
        failLater(pending.sent, sendError);
    // Parked pings have no completion here; their handlers were already given the error through
    // m_pings.
    for (auto &frame : std::exchange(m_outbox, {})) {
        if (frame.sent)
            failLater(*frame.sent, sendError);
    }
}

void SocketTransport::stopTimers()
{
    // Clearing the function as it is called makes a second stopTimers() harmless.
    if (m_stopUpgradeTimer)
        std::exchange(m_stopUpgradeTimer, nullptr)();
    if (m_stopCloseGrace)
        std::exchange(m_stopCloseGrace, nullptr)();
}

// Hashes the key as its base64 text, not as the 16 bytes behind it. The 20-byte SHA-1 result
// becomes 28 characters of base64.
QByteArray SocketTransport::acceptValue(QByteArrayView key)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(key);
    hash.addData(kAcceptGuid);
    return hash.result().toBase64();
}
