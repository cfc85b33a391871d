/*
 * Runs SocketTransport against loopback servers and checks what a caller sees: states, upgrade
 * answers, messages, pongs and errors. The helpers ping(), receive() and send() start an operation
 * and return at once with a shared Outcome, which the handler fills in later. A test then runs the
 * event loop through settled() or waitUntil() before it reads that Outcome, so the order is start,
 * wait, check. PhoenixTestServer plays the server in nearly all cases, while EagerUpgradeServer
 * covers frames that share a write with the upgrade answer. The tests keep no state in the test
 * class, so one case can't affect the next through it.
 */
#include "Networking/Presence/PresenceFrameReader.h"
#include "Networking/Transport/SocketTransport.h"
#include "support/PhoenixTestServer.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <memory>

using namespace std::chrono_literals;
using Code = TransportError::Code;
using Opcode = WebSocketFrameCodec::Opcode;
using Message = WebSocketTransport::Message;
using Json = PhoenixTestServer::Json;

namespace {

// Passing std::nullopt as the token leaves the x-auth-token header out altogether, which differs
// from sending it empty. The timeout is handed to the transport as the limit for the upgrade.
UpgradeRequest requestFor(const QUrl &service, std::optional<QByteArray> token = QByteArray("secret-token"),
                          std::chrono::milliseconds timeout = 5s)
{
    QUrl url = service;
    url.setPath(url.path() + QStringLiteral("/websocket"));
    url.setQuery(QStringLiteral("vsn=2.0.0"));
    UpgradeRequest request{url, {{"x-app-build", "42"}}, timeout};
    if (token)
        request.headers.append({"x-auth-token", *token});
    return request;
}

// What a handler was called with, and how often.
struct Outcome {
    // A count and not a flag, so that a handler called twice shows up as 2.
    int calls = 0;
    // Empty while calls is 0, and also after a ping or send that succeeded. Check calls first, or
    // a pending operation looks like a success.
    std::optional<TransportError> error;
    // Set by receive() alone; pings and sends leave it empty even when they succeed.
    std::optional<Message> message;
};
using OutcomePtr = std::shared_ptr<Outcome>;

// Returns 0 when no error is stored, which is also the result before the handler has run. Settle
// the outcome first. Plain ints let QCOMPARE print both sides when they differ.
int codeOf(const OutcomePtr &outcome)
{
    return outcome->error ? int(outcome->error->transportCode()) : 0;
}

// The handler captures the shared pointer by value, so the Outcome stays valid whether the test
// drops its copy or the transport goes away first.
OutcomePtr ping(WebSocketTransport &transport)
{
    auto outcome = std::make_shared<Outcome>();
    transport.sendPing([outcome](std::optional<TransportError> error) {
        ++outcome->calls;
        outcome->error = std::move(error);
    });
    return outcome;
}

// Takes one message per call; a test that expects several calls it once for each. The result holds
// either a Message or a TransportError, so exactly one of the two fields is filled when the
// handler runs.
OutcomePtr receive(WebSocketTransport &transport)
{
    auto outcome = std::make_shared<Outcome>();
    transport.receive([outcome](WebSocketTransport::ReceiveResult result) {
        ++outcome->calls;
        if (auto *message = std::get_if<Message>(&result))
            outcome->message = *message;
        else
            outcome->error = std::get<TransportError>(result);
    });
    return outcome;
}

// The parameters are taken by value because the coroutine lives on after send() has returned. The
// transport pointer is used just to start the send: once resumed, the coroutine touches only the
// outcome, so it can finish even when the transport was destroyed in the meantime.
QCoro::Task<> runSend(WebSocketTransport *transport, QString text, OutcomePtr outcome)
{
    try {
        co_await transport->send(std::move(text));
    } catch (const TransportError &error) {
        // A TransportError becomes part of the outcome here, because nobody awaits the task and an
        // exception leaving it would be lost.
        outcome->error = error;
    }
    // Counted after the try block, so that success and failure both settle the outcome. Error is
    // stored before the count rises, and a waiter that sees calls > 0 can read it.
    ++outcome->calls;
}

// A QCoro task starts at once, so transport.send() has already been called when this returns, even
// though the outcome may still be open.
OutcomePtr send(WebSocketTransport &transport, const QString &text)
{
    auto outcome = std::make_shared<Outcome>();
    auto task = runSend(&transport, text, outcome);
    Q_UNUSED(task); // runs on by itself; the outcome tells how it ended
    return outcome;
}

// Waits until the handler has run, with success or failure, and returns false if that doesn't
// happen in the time waitUntil() allows. Tests wrap it in QVERIFY so that a hung operation fails
// the case and doesn't block the run.
bool settled(const OutcomePtr &outcome)
{
    return waitUntil([&] { return outcome->calls > 0; });
}

// A transport whose handshake ping came back.
std::unique_ptr<SocketTransport> openTransport(PhoenixTestServer &server,
                                               SocketTransport::Options options = SocketTransport::Options{})
{
    // Returns null on failure and doesn't assert here, because QVERIFY returns from the function
    // it stands in and so needs one that returns void. Callers must check the pointer with QVERIFY
    // before using it.
    auto transport = std::make_unique<SocketTransport>(requestFor(server.url()), std::move(options));
    transport->resume();
    // The ping is queued before the upgrade is done and answered only after it, so its pong proves
    // the connection works in both directions. The Running state alone wouldn't prove that, since
    // resume() sets it without waiting for the upgrade.
    const OutcomePtr pong = ping(*transport);
    if (!settled(pong) || pong->error)
        return nullptr;
    return transport;
}

SocketTransport::Options withLimit(qsizetype maxMessageSize)
{
    SocketTransport::Options options;
    options.maxMessageSize = maxMessageSize;
    return options;
}

// Answers the upgrade correctly by hand and writes `early` in the same write as the answer:
// on the wire, frames that follow the upgrade at once share a TCP read with it. Later
// bytes go out with writeLater(); what the client writes after its request is read as
// client frames.
class EagerUpgradeServer : public QObject {
public:
    // The bytes are sent exactly as given, so they must already be encoded frames, or the start of
    // one. An empty array gives a plain upgrade answer.
    explicit EagerUpgradeServer(QByteArray early)
        : m_early(std::move(early))
    {
        // No port is given, so the system picks a free one; url() reads it back and is valid as
        // soon as the constructor is done.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One client at a time: a second connection would replace this pointer. The socket
            // stays a child of m_server, which deletes it.
            m_socket = m_server.nextPendingConnection();
            connect(m_socket, &QTcpSocket::readyRead, this, &EagerUpgradeServer::onReadyRead);
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/socket").arg(m_server.serverPort())); }
    // Call this only once a client has connected, since m_socket is null before that. The test
    // waits for transport.response(), which can't be there without a connection.
    void writeLater(const QByteArray &bytes) { m_socket->write(bytes); }
    // Frames the client sent after its upgrade request, in order of arrival.
    QList<WebSocketFrameCodec::Frame> clientFrames;

private:
    // Works in two phases. Until the request head is complete, bytes collect in m_buffer; after
    // the answer, the buffer is merely a stop on the way to the frame codec. The call that
    // completes the head falls through to the second phase, so frames that came in with it aren't
    // left lying.
    void onReadyRead()
    {
        m_buffer += m_socket->readAll();
        if (!m_answered) {
            // TCP may deliver the head in pieces. Without the blank line the bytes stay in the
            // buffer and the next readyRead tries again.
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            QByteArray key;
            // Splitting at the line feed leaves a carriage return at the end of each line, which
            // trimmed() takes off along with the space after the colon. The name is compared in
            // lower case because HTTP header names ignore case, and mid(18) skips the 18
            // characters of "sec-websocket-key:".
            for (const QByteArray &line : m_buffer.left(end).split('\n')) {
                if (line.toLower().startsWith("sec-websocket-key:"))
                    key = line.mid(18).trimmed();
            }
            // The 4 is the length of the blank line's \r\n\r\n. What remains belongs to the frames
            // and must not be dropped.
            m_buffer.remove(0, end + 4);
            m_answered = true;
            // RFC 6455 fixes this answer: the key as sent, not decoded, with the constant GUID
            // appended, hashed with SHA-1 and written as Base64. A client has to refuse the
            // upgrade if the value doesn't match.
            const QByteArray accept =
                QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
                    .toBase64();
            // Head and early frames go out in a single write; two writes could reach the client as
            // two reads, and the case under test wouldn't arise.
            m_socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Accept: "
                            + accept + "\r\n\r\n" + m_early);
        }
        // std::exchange empties the buffer while handing it over, so no byte reaches the codec
        // twice. One read may hold several frames, hence the loop until takeFrame() has nothing
        // more to give.
        m_codec.append(std::exchange(m_buffer, {}));
        while (auto frame = m_codec.takeFrame())
            clientFrames.append(*frame);
    }

    QTcpServer m_server;
    // Null until the first client connects; owned by m_server.
    QTcpSocket *m_socket = nullptr;
    // Kept until the request arrives, then sent once behind the answer.
    QByteArray m_early;
    QByteArray m_buffer;
    bool m_answered = false;
    // The server role matters, because frames from a client are masked and those from a server are
    // not.
    WebSocketFrameCodec m_codec{WebSocketFrameCodec::Role::Server, 1024 * 1024};
};

// Passes no mask key, as RFC 6455 has servers send unmasked frames. With final set to false the
// frame opens or continues a fragmented message.
QByteArray serverFrame(Opcode opcode, const QByteArray &payload, bool final = true)
{
    return WebSocketFrameCodec::encodeFrame(opcode, payload, final, std::nullopt);
}

} // namespace

// Qt Test runs the private slots as test cases, and a slot whose name ends in _data supplies the
// rows for the slot without that ending. QVERIFY and QCOMPARE leave the slot on failure, so the
// server and transport are locals that clean up after themselves. The server is declared first and
// is therefore destroyed after the transport that talks to it.
class TestSocketTransport : public QObject {
    Q_OBJECT
private slots:
    void opensAndAnswersPings()
    {
        PhoenixTestServer server;
        QVERIFY(server.isListening());
        SocketTransport transport(requestFor(server.url()));
        // A new transport doesn't connect by itself; it stays suspended and has no response until
        // resume().
        QCOMPARE(transport.state(), WebSocketTransport::State::Suspended);
        QVERIFY(!transport.response());

        transport.resume();
        // Running is reported straight after resume(), with no wait for the upgrade. It means
        // started, not connected.
        QCOMPARE(transport.state(), WebSocketTransport::State::Running);
        // Pings sent before the upgrade finished wait for it, and each gets its pong.
        const OutcomePtr first = ping(transport);
        const OutcomePtr second = ping(transport);
        QVERIFY(settled(first));
        QVERIFY(settled(second));
        QVERIFY(!first->error);
        QVERIFY(!second->error);
        QCOMPARE(transport.response()->statusCode, 101);
        QCOMPARE(transport.state(), WebSocketTransport::State::Running);
        // Two pings queued before the upgrade still share one connection.
        QCOMPARE(server.openConnectionCount(), 1);

        const OutcomePtr third = ping(transport);
        QVERIFY(settled(third));
        QVERIFY(!third->error);
        // All three outcomes have settled, so each count is at least 1. A sum of 3 then means
        // exactly one call each; a handler called twice would make it 4.
        QCOMPARE(first->calls + second->calls + third->calls, 3);
    }

    // The token is optional in the column type, so that leaving the header out is a row of its
    // own. The first value uses dots, dashes, underscores and a tilde, which must reach the server
    // unescaped.
    void upgradeRequestIsExactlyAsAsked_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("token");
        QTest::newRow("with token") << std::optional<QByteArray>("tok3n.with-dots_and~tilde");
        QTest::newRow("without token") << std::optional<QByteArray>();
    }

    void upgradeRequestIsExactlyAsAsked()
    {
        QFETCH(std::optional<QByteArray>, token);
        PhoenixTestServer server;
        SocketTransport transport(requestFor(server.url(), token));
        transport.resume();
        // The pong can arrive only after the upgrade, so from here on the server has recorded the
        // request.
        QVERIFY(settled(ping(transport)));

        QCOMPARE(server.upgradeRequests().size(), 1);
        const PhoenixTestServer::UpgradeRecord request = server.upgradeRequests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, QStringLiteral("/socket/websocket"));
        QCOMPARE(request.query, QStringLiteral("vsn=2.0.0"));
        // The port belongs in the Host header because it isn't the default one for ws.
        QCOMPARE(request.header("Host"), QByteArray("127.0.0.1:" + QByteArray::number(server.port())));
        QCOMPARE(request.header("x-app-build"), QByteArray("42"));
        QCOMPARE(request.headerCount("x-app-build"), 1);
        // Both sides are optional values: without a token, this demands that the header is
        // missing, not that it is empty.
        QCOMPARE(request.header("x-auth-token"), token);
        // Looking up a header by name doesn't show whether it was sent twice; the count does.
        QCOMPARE(request.headerCount("x-auth-token"), token ? 1 : 0);
        QCOMPARE(request.header("Sec-WebSocket-Version"), QByteArray("13"));
        // RFC 6455 asks for a 16-byte nonce, which makes 24 characters of Base64. The value is
        // random, so only its decoded size can be checked.
        QCOMPARE(QByteArray::fromBase64(*request.header("Sec-WebSocket-Key")).size(), 16);
    }

    void unsafeHeadersAreNeverSent_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        // Written out as it is, the value would end its line after "abc", and "x-admin: 1" would
        // be read as a header of its own. The next row does the same with a line feed alone, which
        // lenient HTTP parsers also take for a line end.
        QTest::newRow("line break in value") << QByteArray("x-auth-token") << QByteArray("abc\r\nx-admin: 1");
        QTest::newRow("bare LF in value") << QByteArray("x-auth-token") << QByteArray("abc\nx-admin: 1");
        // The length is spelled out because a literal without it would end at the NUL: 3 + 1 + 3 =
        // 7 bytes.
        QTest::newRow("NUL in value") << QByteArray("x-auth-token") << QByteArray("abc\0def", 7);
        // A header name is an HTTP token, and a space can't be part of one.
        QTest::newRow("space in name") << QByteArray("x auth") << QByteArray("1");
        // The transport writes this header itself, and the accept value is checked against its
        // key, so a caller may not supply another.
        QTest::newRow("transport's own header") << QByteArray("Sec-WebSocket-Key") << QByteArray("AAAA");
    }

    void unsafeHeadersAreNeverSent()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        PhoenixTestServer server;
        UpgradeRequest request = requestFor(server.url());
        request.headers.append({name, value});
        SocketTransport transport(request);
        transport.resume();
        const OutcomePtr pong = ping(transport);
        // Even though the request can be rejected without any network traffic, ping() returns
        // before its handler is called. Callers may rely on not being re-entered.
        QCOMPARE(pong->calls, 0);
        QVERIFY(settled(pong));
        QCOMPARE(codeOf(pong), int(Code::ConnectionFailed));
        QCOMPARE(transport.state(), WebSocketTransport::State::Completed);
        // The server takes connections in the order they were made: one made after this
        // transport failed is its first.
        QVERIFY(openTransport(server));
        QCOMPARE(server.connectionCount(), 1);
    }

    // Sends one Phoenix heartbeat and follows it to the server and back. The umlaut and the ß in
    // the note take two bytes each in UTF-8, so a wrong text encoding or a length counted in
    // characters would show.
    void textRoundTrip()
    {
        PhoenixTestServer server;
        auto transport = openTransport(server);
        QVERIFY(transport);

        const OutcomePtr sent =
            send(*transport, QStringLiteral(R"([null,"1","phoenix","heartbeat",{"note":"grüße"}])"));
        // Asks for the reply before the server has seen the heartbeat, so this covers a receive
        // that waits for its message. messagesQueueUntilReceivedInOrder() covers the opposite
        // order.
        const OutcomePtr reply = receive(*transport);
        QVERIFY(settled(sent));
        QVERIFY(!sent->error);

        const auto heartbeat = server.waitForFrame(QStringLiteral("heartbeat"));
        QVERIFY(heartbeat);
        QVERIFY2(heartbeat->payload == Json({{"note", "grüße"}}), heartbeat->payload.dump().c_str());

        QVERIFY(settled(reply));
        QVERIFY(reply->message);
        QCOMPARE(reply->message->kind, Message::Kind::Text);
        // Compares parsed JSON, not text, so spacing and the order of keys don't matter. The reply
        // carries the same reference "1" as the request.
        QVERIFY2(Json::parse(reply->message->data.toStdString())
                     == Json::parse(R"([null,"1","phoenix","phx_reply",{"status":"ok","response":{}}])"),
                 reply->message->data.constData());
    }

    void messagesQueueUntilReceivedInOrder()
    {
        PhoenixTestServer server;
        auto transport = openTransport(server);
        QVERIFY(transport);

        server.sendText(QStringLiteral("one"));
        // The length is given because the first byte is NUL. The bytes also aren't valid UTF-8, so
        // they would be damaged if handled as text.
        server.sendBinary(QByteArray("\x00\x01\xff", 3));
        server.sendText(QStringLiteral("three"));
        // Nobody asked yet: all three wait in the transport, not in the socket. The pong to a
        // ping sent now comes after them.
        const OutcomePtr pong = ping(*transport);
        QVERIFY(settled(pong));
        QVERIFY(!pong->error);

        QList<Message> received;
        for (int i = 0; i < 3; ++i) {
            const OutcomePtr next = receive(*transport);
            // The message is already waiting, yet the handler isn't called from inside receive();
            // it comes through the event loop as it would for a message still on its way.
            QCOMPARE(next->calls, 0);
            QVERIFY(settled(next));
            QVERIFY(next->message);
            received.append(*next->message);
        }
        QCOMPARE(received[0].data, QByteArray("one"));
        QCOMPARE(received[1].kind, Message::Kind::Binary);
        QCOMPARE(received[1].data, QByteArray("\x00\x01\xff", 3));
        QCOMPARE(received[2].kind, Message::Kind::Text);
        QCOMPARE(received[2].data, QByteArray("three"));
    }

    // Messages come with room after their data, so a large frame can be read in place.
    void messagesComeWithRoomToReadAhead()
    {
        PhoenixTestServer server;
        auto transport = openTransport(server);
        QVERIFY(transport);

        // Three ways of building a message are tried: a small frame, one of 300 KiB, and one
        // joined from fragments. Each may allocate its buffer differently, and the room has to be
        // there in all of them.
        const QByteArray large(300 * 1024, 'x');
        server.sendText(QStringLiteral("small"));
        server.sendText(QString::fromLatin1(large));
        server.sendRawFrame(Opcode::Text, "frag", false);
        server.sendRawFrame(Opcode::Continuation, "ments", true);
        const QByteArray expected[] = {"small", large, "fragments"};
        for (const QByteArray &text : expected) {
            const OutcomePtr next = receive(*transport);
            QVERIFY(settled(next));
            QVERIFY(next->message);
            QCOMPARE(next->message->data, text);
            // A change to how the transport trims, copies or joins its data can lose this room
            // while the content still compares equal, so it's checked apart from the data.
            QVERIFY(PresenceFrameReader::roomAfter(next->message->data) >= PresenceFrameReader::kReadAhead);
        }
    }

    // RFC 6455 lets control frames come between the fragments of a message. The ping must be
    // answered without ending the message or getting its payload mixed in.
    void fragmentsAreReassembledAroundControlFrames()
    {
        PhoenixTestServer server;
        auto transport = openTransport(server);
        QVERIFY(transport);

        const OutcomePtr message = receive(*transport);
        server.sendRawFrame(Opcode::Text, "[null,null,", false);
        server.sendRawFrame(Opcode::Ping, "mid-message");
        server.sendRawFrame(Opcode::Continuation, "\"lobby:general\",", false);
        // An empty fragment that isn't final adds nothing and must not be taken for the end of the
        // message.
        server.sendRawFrame(Opcode::Continuation, "", false);
        server.sendRawFrame(Opcode::Continuation, "\"tick\",{}]", true);
        QVERIFY(settled(message));
        QVERIFY(message->message);
        QCOMPARE(message->message->kind, Message::Kind::Text);
        QCOMPARE(message->message->data, QByteArray(R"([null,null,"lobby:general","tick",{}])"));
        // The ping in between was answered.
        QTRY_COMPARE(server.pongCount(), 1);
        QCOMPARE(transport->state(), WebSocketTransport::State::Running);
    }

    // The transport doesn't check the encoding of text messages: the bytes arrive unchanged, still
    // marked as text, and the connection stays up. Whoever decodes them has to deal with malformed
    // input.
    void invalidUtf8TextIsHandedOverAsBytes()
    {
        PhoenixTestServer server;
        auto transport = openTransport(server);
        QVERIFY(transport);

        // The bytes 0xff and 0xfe occur nowhere in valid UTF-8.
        server.sendRawFrame(Opcode::Text, QByteArray("\xff\xfe{", 3));
        const OutcomePtr message = receive(*transport);
        QVERIFY(settled(message));
        QVERIFY(message->message);
        QCOMPARE(message->message->kind, Message::Kind::Text);
        QCOMPARE(message->message->data, QByteArray("\xff\xfe{", 3));
        // A pong after the message shows that the connection really still works.
        const OutcomePtr pong = ping(*transport);
        QVERIFY(settled(pong));
        QVERIFY(!pong->error);
    }

    // Each limit is tried at its exact value and one byte above, so a comparison that is off by
    // one fails a row. With 64 KiB, 65536 bytes are accepted and 65537 are not.
    void messageSizeLimit_data()
    {
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("rawFragments");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("at limit") << qsizetype(64 * 1024) << qsizetype(64 * 1024) << false << true;
        QTest::newRow("one over") << qsizetype(64 * 1024) << qsizetype(64 * 1024 + 1) << false << false;
        QTest::newRow("fragments at limit") << qsizetype(64 * 1024) << qsizetype(64 * 1024) << true << true;
        QTest::newRow("fragments one over") << qsizetype(64 * 1024) << qsizetype(64 * 1024 + 1) << true << false;
        // QWebSocket splits these into 512 KiB frames. No limit given (0): the default, the
        // promised 16 MiB.
        const qsizetype promised = 16 * 1024 * 1024;
        QTest::newRow("default limit, at it") << qsizetype(0) << promised << false << true;
        QTest::newRow("default limit, over") << qsizetype(0) << promised + 1 << false << false;
        QTest::newRow("default limit, fragments over") << qsizetype(0) << promised + 1 << true << false;
    }

    void messageSizeLimit()
    {
        QFETCH(qsizetype, limit);
        QFETCH(qsizetype, size);
        QFETCH(bool, rawFragments);
        QFETCH(bool, accepted);
        PhoenixTestServer server;
        // A limit of 0 in a row isn't passed on as a limit of zero; it selects untouched options,
        // so the default itself is tested.
        auto transport = openTransport(server, limit > 0 ? withLimit(limit) : SocketTransport::Options());
        QVERIFY(transport);

        // The first and last bytes differ from the filling, so data that lost an end or was joined
        // in the wrong order doesn't compare equal.
        QByteArray data(size, 'x');
        data.front() = 'a';
        data.back() = 'z';
        if (rawFragments) {
            // Each half is below the limit by itself. At 65537 bytes the frames hold 32768 and
            // 32769, so the limit is exceeded only if the transport adds up the fragments and
            // doesn't look at single frames.
            const qsizetype half = size / 2;
            server.sendRawFrame(Opcode::Binary, data.first(half), false);
            server.sendRawFrame(Opcode::Continuation, data.sliced(half), true);
        } else {
            server.sendBinary(data);
        }
        // A message behind the large one shows whether the transport found the exact end of what
        // it skipped. One byte too many or too few, and the next header would be read from the
        // wrong place.
        server.sendText(QStringLiteral("behind it"));
        const OutcomePtr message = receive(*transport);
        // Up to 16 MiB pass through the sockets here, so the wait is longer than the one in
        // settled().
        QVERIFY(waitUntil([&] { return message->calls > 0; }, 20s));
        QVERIFY(message->message);
        if (accepted) {
            QCOMPARE(message->message->data.size(), size);
            QVERIFY(message->message->data == data);
            QVERIFY(!message->message->tooLarge);
        } else {
            // Read past, not kept; the connection goes on.
            QVERIFY(message->message->tooLarge);
            // An oversized message still takes its turn in the queue: receive() yields a message
            // with tooLarge set and no data, not an error. Callers must look at the flag, or
            // they'll take it for an empty message.
            QVERIFY(message->message->data.isEmpty());
        }
        const OutcomePtr next = receive(*transport);
        QVERIFY(waitUntil([&] { return next->calls > 0; }, 20s));
        QVERIFY(next->message);
        QCOMPARE(next->message->data, QByteArray("behind it"));
        QCOMPARE(transport->state(), WebSocketTransport::State::Running);
        QVERIFY(server.isOpen(0));
    }

    // Each row breaks one rule of RFC 6455. Rows that are written as raw bytes give their length,
    // since they can contain NUL.
    void protocolViolationsEndTheConnection_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const auto frame = [](Opcode opcode, QByteArray payload, bool final = true) {
            return WebSocketFrameCodec::encodeFrame(opcode, payload, final, std::nullopt);
        };
        // Only clients mask their frames; a client must fail the connection when a server's frame
        // is masked.
        QTest::newRow("masked frame from the server")
            << WebSocketFrameCodec::encodeFrame(Opcode::Text, "hi", true, WebSocketFrameCodec::MaskKey{1, 2, 3, 4});
        // 0xC1 is 1100 0001 in binary: the final bit, the first reserved bit, and opcode 1 for
        // text. The reserved bit has a meaning only when an extension was agreed on.
        QTest::newRow("reserved bit") << QByteArray("\xC1\x02hi", 4);
        // 0x83 is a final frame with opcode 3, which RFC 6455 reserves for later use. Its length
        // is 0, so the opcode is the only thing wrong with it.
        QTest::newRow("unknown opcode") << QByteArray("\x83\x00", 2);
        QTest::newRow("fragmented ping") << frame(Opcode::Ping, "p", false);
        // Control frames may carry 125 bytes at most; 126 is the first size above that.
        QTest::newRow("long control frame") << frame(Opcode::Ping, QByteArray(126, 'p'));
        QTest::newRow("continuation without a start") << frame(Opcode::Continuation, "x");
        // Only control frames may interrupt a fragmented message. The second text frame is well
        // formed by itself and is wrong just because the first message is still open.
        QTest::newRow("new message inside a fragmented one")
            << frame(Opcode::Text, "a", false) + frame(Opcode::Text, "b");
        // 0x7F announces a length in the next 8 bytes, whose top bit must be 0. Here it's set, and
        // a signed 64-bit number would turn negative. The frame is 2 + 8 = 10 bytes without any
        // payload, so the header alone has to trigger the error.
        QTest::newRow("length with the top bit set") << QByteArray("\x82\x7F\x80\x00\x00\x00\x00\x00\x00\x01", 10);
    }

    void protocolViolationsEndTheConnection()
    {
        QFETCH(QByteArray, bytes);
        PhoenixTestServer server;
        auto transport = openTransport(server);
        QVERIFY(transport);

        // The receive is already waiting when the bad bytes arrive, so the error has to reach a
        // pending handler; the ping at the end covers a call made afterwards.
        const OutcomePtr message = receive(*transport);
        server.sendRawBytes(bytes);
        QVERIFY(settled(message));
        QCOMPARE(codeOf(message), int(Code::ProtocolError));
        QCOMPARE(transport->state(), WebSocketTransport::State::Completed);
        QVERIFY(server.waitForClosed(0));
        QCOMPARE(server.clientCloseCode(0), std::optional<int>(1002)); // protocol error

        // The end is remembered: later calls learn it too, never synchronously.
        const OutcomePtr later = ping(*transport);
        QCOMPARE(later->calls, 0);
        QVERIFY(settled(later));
        QCOMPARE(codeOf(later), int(Code::ProtocolError));
    }

    // The early bytes follow the upgrade answer in one write, the later ones are sent once the
    // client has read the answer. This catches a transport that throws away what it read beyond
    // the end of the head, or that waits for new data before looking at it.
    void framesInTheSameReadAsTheUpgradeAnswer_data()
    {
        QTest::addColumn<QByteArray>("early");
        QTest::addColumn<QByteArray>("later");
        QTest::addColumn<QList<QByteArray>>("messages");
        QTest::addColumn<QByteArray>("pong"); // the client's answer to a ping among them, if any

        // 40 KiB are 40960 bytes, and the frame header adds 4, so 30000 bytes go out early and the
        // remaining 10964 later.
        const QByteArray big(40 * 1024, 'b');
        const QByteArray bigFrame = serverFrame(Opcode::Text, big);
        QTest::newRow("one message") << serverFrame(Opcode::Text, "first") << QByteArray() << QList<QByteArray>{"first"}
                                     << QByteArray();
        QTest::newRow("messages and a ping")
            << serverFrame(Opcode::Text, "one") + serverFrame(Opcode::Ping, "p1") + serverFrame(Opcode::Binary, "two")
            << QByteArray() << QList<QByteArray>{"one", "two"} << QByteArray("p1");
        QTest::newRow("a fragment, the rest later")
            << serverFrame(Opcode::Text, "hel", false) << serverFrame(Opcode::Continuation, "lo")
            << QList<QByteArray>{"hello"} << QByteArray();
        // Longer than one answer head: the frame outlasts the first read of the answer.
        QTest::newRow("a large message cut in two")
            << bigFrame.left(30000) << bigFrame.mid(30000) << QList<QByteArray>{big} << QByteArray();
    }

    void framesInTheSameReadAsTheUpgradeAnswer()
    {
        QFETCH(QByteArray, early);
        QFETCH(QByteArray, later);
        QFETCH(QList<QByteArray>, messages);
        QFETCH(QByteArray, pong);
        EagerUpgradeServer server(early);
        SocketTransport transport(requestFor(server.url()));
        transport.resume();
        QList<OutcomePtr> received;
        // All receives are queued before the connection exists, and messages must be given to them
        // in the order they were asked for.
        for (qsizetype i = 0; i < messages.size(); ++i)
            received.append(receive(transport));
        if (!later.isEmpty()) {
            // The response is there only after the client has parsed the head, so the later bytes
            // can't slip into the same read. It also means that the server has its socket, which
            // writeLater() needs.
            QVERIFY(waitUntil([&] { return transport.response().has_value(); }));
            server.writeLater(later);
        }
        for (qsizetype i = 0; i < messages.size(); ++i) {
            QVERIFY(settled(received[i]));
            QVERIFY2(received[i]->message, received[i]->error ? qPrintable(received[i]->error->detail()) : "");
            QCOMPARE(received[i]->message->data, messages[i]);
        }
        // The test itself sends nothing, so the first frame from the client must be the pong, with
        // the ping's payload echoed.
        if (!pong.isEmpty()) {
            QVERIFY(waitUntil([&] { return !server.clientFrames.isEmpty(); }));
            QCOMPARE(server.clientFrames.first().opcode, Opcode::Pong);
            QCOMPARE(server.clientFrames.first().payload, pong);
        }
        QCOMPARE(transport.state(), WebSocketTransport::State::Running);
    }

    // Callers tell refusals apart by status, so each code has to come through unchanged and not be
    // folded into a general failure.
    void refusedUpgradeKeepsItsStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("401") << 401;
        QTest::newRow("403") << 403;
        QTest::newRow("426") << 426;
        QTest::newRow("500") << 500;
        QTest::newRow("404") << 404;
    }

    void refusedUpgradeKeepsItsStatus()
    {
        QFETCH(int, status);
        PhoenixTestServer server;
        // The refusal also has a body and an extra header. The header must be kept with the
        // response, so that a caller can read, for example, which build the server asks for.
        server.setUpgradeAnswer(
            PhoenixTestServer::UpgradeAnswer::refuse(status, R"({"error":"refused"})", {{"x-min-build", "77"}}));
        SocketTransport transport(requestFor(server.url()));
        transport.resume();
        const OutcomePtr pong = ping(transport);
        const OutcomePtr message = receive(transport);
        const OutcomePtr sent = send(transport, QStringLiteral("[]"));
        QVERIFY(settled(pong));
        QVERIFY(settled(message));
        QVERIFY(settled(sent));

        QCOMPARE(codeOf(pong), int(Code::UpgradeRefused));
        QVERIFY(pong->error->detail().contains(QString::number(status)));
        QCOMPARE(codeOf(message), int(Code::UpgradeRefused));
        // Sends fail differently from the rest: a ping or receive gets UpgradeRefused, a send gets
        // SendFailed. To learn the cause, the sender has to look at transport.response().
        QCOMPARE(codeOf(sent), int(Code::SendFailed));
        QVERIFY(transport.response());
        QCOMPARE(transport.response()->statusCode, status);
        QVERIFY(transport.response()->headers.contains(qMakePair(QByteArray("x-min-build"), QByteArray("77"))));
        QCOMPARE(transport.state(), WebSocketTransport::State::Completed);
    }

    void badUpgradeAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        // False leaves the connection open after the answer, so the transport must end by its own
        // decision and can't lean on the server hanging up.
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("status"); // 0: no response kept

        // This accept value is well formed but belongs to another key, the example in RFC 6455.
        // The response is kept with its 101 although the upgrade fails, so a status of 101 alone
        // doesn't mean the connection opened.
        QTest::newRow("101 with a wrong accept")
            << QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n")
            << false << int(Code::ProtocolError) << 101;
        QTest::newRow("101 without an accept")
            << QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n")
            << false << int(Code::ProtocolError) << 101;
        // A 1xx answer other than 101 is provisional. The transport reads on, and the status it
        // keeps is 403, not 100.
        QTest::newRow("interim answer, then a refusal")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n") << true
            << int(Code::UpgradeRefused) << 403;
        // Lines that end in a bare line feed are accepted too, so the real status isn't lost
        // behind a protocol error.
        QTest::newRow("LF-only refusal") << QByteArray("HTTP/1.1 426 Upgrade Required\nContent-Length: 0\n\n") << true
                                         << int(Code::UpgradeRefused) << 426;
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n") << true << int(Code::ProtocolError) << 0;
        // The padding alone is 17408 bytes, above the 16384 allowed. The transport gives up on the
        // head as a whole, so not even the 401 at its start is kept.
        QTest::newRow("head over 16 KiB")
            << QByteArray("HTTP/1.1 401 Unauthorized\r\nx-pad: " + QByteArray(17 * 1024, 'p') + "\r\n\r\n") << false
            << int(Code::ProtocolError) << 0;
        // The connection ends before the blank line, so nothing was wrong with what arrived, it
        // was just incomplete. That counts as a failed connection and not as a protocol error.
        QTest::newRow("closed mid-head") << QByteArray("HTTP/1.1 101 Switching") << true << int(Code::ConnectionFailed)
                                         << 0;
    }

    void badUpgradeAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, closeAfter);
        QFETCH(int, code);
        QFETCH(int, status);
        PhoenixTestServer server;
        server.setUpgradeAnswer(PhoenixTestServer::UpgradeAnswer::raw(answer, closeAfter));
        SocketTransport transport(requestFor(server.url()));
        transport.resume();
        const OutcomePtr pong = ping(transport);
        QVERIFY(settled(pong));
        QCOMPARE(codeOf(pong), code);
        QCOMPARE(transport.response().has_value(), status != 0);
        if (status)
            QCOMPARE(transport.response()->statusCode, status);
        QCOMPARE(transport.state(), WebSocketTransport::State::Completed);
    }

    // Three kinds of ending that must all be reported as Closed. The last one comes without a
    // close frame.
    void serverEndingTheConnection_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("close frame") << QStringLiteral("close");
        QTest::newRow("close frame the server's socket does not know about") << QStringLiteral("raw close");
        QTest::newRow("dropped") << QStringLiteral("drop");
    }

    void serverEndingTheConnection()
    {
        QFETCH(QString, how);
        PhoenixTestServer server;
        auto transport = openTransport(server);
        QVERIFY(transport);

        const OutcomePtr message = receive(*transport);
        // The code for going away is 1001, and the error's detail must name it.
        if (how == u"close")
            server.closeConnection(0, QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("restarting"));
        else if (how == u"raw close")
            server.sendRawFrame(Opcode::Close, WebSocketFrameCodec::closePayload(4000, "maintenance"));
        else
            server.dropConnection(0);
        QVERIFY(settled(message));
        QCOMPARE(codeOf(message), int(Code::Closed));
        if (how == u"close")
            QVERIFY(message->error->detail().contains(QStringLiteral("1001")));
        if (how == u"raw close") {
            QVERIFY(message->error->detail().contains(QStringLiteral("4000: maintenance")));
            // The answer echoes the code; QWebSocket takes it for a close the client began.
            QVERIFY(server.waitForClosed(0));
            QCOMPARE(server.clientCloseCode(0), std::optional<int>(4000));
        }
        QCOMPARE(transport->state(), WebSocketTransport::State::Completed);
        QVERIFY(server.waitForClosed(0));
        // A send after the end fails with SendFailed whatever the reason was, unlike receive(),
        // which reports Closed.
        const OutcomePtr sent = send(*transport, QStringLiteral("[]"));
        QVERIFY(settled(sent));
        QCOMPARE(codeOf(sent), int(Code::SendFailed));
    }

    // The end of the connection doesn't clear the queue. Waiting for Completed before the first
    // receive makes sure the message is taken from a transport that has already ended; only when
    // the queue is empty does receive() report the end.
    void messagesBeforeTheEndAreStillDelivered()
    {
        PhoenixTestServer server;
        auto transport = openTransport(server);
        QVERIFY(transport);
        server.sendText(QStringLiteral("last words"));
        server.closeConnection(0);
        QTRY_COMPARE(transport->state(), WebSocketTransport::State::Completed);

        const OutcomePtr first = receive(*transport);
        const OutcomePtr second = receive(*transport);
        QVERIFY(settled(first));
        QVERIFY(settled(second));
        QVERIFY(first->message);
        QCOMPARE(first->message->data, QByteArray("last words"));
        QCOMPARE(codeOf(second), int(Code::Closed));
    }

    void cancelFailsEveryOutstandingHandlerOnce()
    {
        PhoenixTestServer server;
        auto transport = openTransport(server);
        QVERIFY(transport);

        // No pong can arrive before the event loop runs again.
        const OutcomePtr outcomes[] = {ping(*transport), ping(*transport), receive(*transport), receive(*transport)};
        // cancel() itself calls no handler, as the counts of 0 below show. Handlers run later from
        // the event loop, so a caller can cancel while in the middle of its own work.
        transport->cancel();
        for (const OutcomePtr &outcome : outcomes)
            QCOMPARE(outcome->calls, 0);
        // Closing an open connection may involve a close exchange with the server, so both states
        // are valid right after the call.
        QVERIFY(transport->state() == WebSocketTransport::State::Canceling
                || transport->state() == WebSocketTransport::State::Completed);
        for (const OutcomePtr &outcome : outcomes) {
            QVERIFY(settled(outcome));
            QCOMPARE(codeOf(outcome), int(Code::Cancelled));
        }
        const OutcomePtr later = receive(*transport);
        QVERIFY(settled(later));
        QCOMPARE(codeOf(later), int(Code::Cancelled));

        QTRY_COMPARE(transport->state(), WebSocketTransport::State::Completed);
        QVERIFY(server.waitForClosed(0));
        // A cancel ends the connection in the regular way, with close code 1000, and doesn't just
        // drop the socket.
        QCOMPARE(server.clientCloseCode(0), std::optional<int>(1000));
        // A second cancel and the late pongs change nothing.
        transport->cancel();
        QCoreApplication::processEvents();
        for (const OutcomePtr &outcome : outcomes)
            QCOMPARE(outcome->calls, 1);
    }

    // Checks that a pong stands for a server that is really reading: a ping that was merely
    // written, or has reached the server's socket, must not count as answered.
    void stalledServerWithholdsPongs()
    {
        PhoenixTestServer server;
        auto transport = openTransport(server);
        QVERIFY(transport);

        server.setStalled(true);
        const OutcomePtr pong = ping(*transport);
        // The ping has reached the server, which leaves it unread.
        QVERIFY(waitUntil([&] { return server.unreadBytes(0) > 0; }));
        QCOMPARE(pong->calls, 0);
        // Once the server reads again, the waiting ping completes normally; the delay alone must
        // not have failed it.
        server.setStalled(false);
        QVERIFY(settled(pong));
        QVERIFY(!pong->error);
    }

    void cancelBeforeOrDuringTheUpgrade_data()
    {
        QTest::addColumn<bool>("resumed");
        QTest::newRow("before resume") << false;
        QTest::newRow("while upgrading") << true;
    }

    void cancelBeforeOrDuringTheUpgrade()
    {
        QFETCH(bool, resumed);
        PhoenixTestServer server;
        // The server takes the request and never answers, so the upgrade can't finish before the
        // cancel.
        server.setUpgradeAnswer(PhoenixTestServer::UpgradeAnswer::ignore());
        SocketTransport transport(requestFor(server.url()));
        // Both operations are started before resume(), when they can only be queued. A cancel must
        // settle them even if the transport never connected.
        const OutcomePtr pong = ping(transport);
        const OutcomePtr sent = send(transport, QStringLiteral("[]"));
        if (resumed) {
            transport.resume();
            QVERIFY(server.waitForUpgradeRequests(1));
        }
        transport.cancel();
        // No WebSocket is open yet, so there is nothing to say goodbye to, and the state goes to
        // Completed within the call, not by way of Canceling.
        QCOMPARE(transport.state(), WebSocketTransport::State::Completed);
        QVERIFY(settled(pong));
        QVERIFY(settled(sent));
        QCOMPARE(codeOf(pong), int(Code::Cancelled));
        // A send that was still waiting for the upgrade reports Cancelled, whereas one started
        // after a connection has ended gets SendFailed.
        QCOMPARE(codeOf(sent), int(Code::Cancelled));
        // A transport that connected again would no longer say it has completed.
        transport.resume();
        QCOMPARE(transport.state(), WebSocketTransport::State::Completed);
        // Gives a connection attempt that was wrongly started a chance to show itself before the
        // state and the number of connections are checked.
        QCoreApplication::processEvents();
        QCOMPARE(transport.state(), WebSocketTransport::State::Completed);
        QCOMPARE(server.connectionCount(), resumed ? 1 : 0);
    }

    void destroyedWithHandlersOutstanding()
    {
        PhoenixTestServer server;
        auto transport = openTransport(server);
        QVERIFY(transport);
        const OutcomePtr pong = ping(*transport);
        const OutcomePtr message = receive(*transport);
        const OutcomePtr sent = send(*transport, QStringLiteral("[]"));
        // The destructor must not drop handlers silently: callers waiting for them, above all a
        // suspended coroutine, would never go on. They are called with Cancelled after the
        // transport is gone, so a handler must not touch it.
        transport.reset();

        for (const OutcomePtr &outcome : {pong, message}) {
            QVERIFY(settled(outcome));
            QCOMPARE(codeOf(outcome), int(Code::Cancelled));
        }
        // Written before the end, or cancelled with it; either way the sender is resumed.
        QVERIFY(settled(sent));
        QCoreApplication::processEvents();
        // All three have settled, so a total of 3 rules out a second call to any of them.
        QCOMPARE(pong->calls + message->calls + sent->calls, 3);
    }

    void connectionRefused()
    {
        // Listening on port 0 lets the system choose a free port. After the close nobody listens
        // there, so the connection attempt is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();

        SocketTransport transport(requestFor(QUrl(QStringLiteral("ws://127.0.0.1:%1/socket").arg(port))));
        transport.resume();
        const OutcomePtr pong = ping(transport);
        QVERIFY(settled(pong));
        QCOMPARE(codeOf(pong), int(Code::ConnectionFailed));
        // No HTTP answer was received, which callers can tell from a refused upgrade by the
        // missing response.
        QVERIFY(!transport.response());
        QCOMPARE(transport.state(), WebSocketTransport::State::Completed);
    }

    void upgradeTimesOut()
    {
        PhoenixTestServer server;
        server.setUpgradeAnswer(PhoenixTestServer::UpgradeAnswer::ignore());
        // Uses the default scheduler and so real time, unlike timeOutDoesNotEndAnOpenConnection().
        SocketTransport transport(requestFor(server.url(), QByteArray("t"), 60ms));
        const auto started = ContinuousClock::now();
        transport.resume();
        const OutcomePtr pong = ping(transport);
        QVERIFY(settled(pong));
        // Not before its time: measured from before the start, whenever this test looks.
        QVERIFY(ContinuousClock::now() - started >= 60ms);
        QCOMPARE(codeOf(pong), int(Code::ConnectionFailed));
        // The request did reach the server, so the time-out covers the wait for the answer and not
        // only the TCP connect.
        QVERIFY(server.waitForUpgradeRequests(1));
        QVERIFY(!transport.response());
        // Timing out has to close the socket as well, or the server would keep a connection nobody
        // uses.
        QVERIFY(server.waitForClosed(0));
    }

    // The time-out runs on virtual time: a busy machine may take longer than it to finish
    // the upgrade, and the time-out must fall due only once the connection is open.
    void timeOutDoesNotEndAnOpenConnection()
    {
        // Declared before the transport and so destroyed after it, because the transport schedules
        // its time-out on this clock.
        VirtualClock clock;
        PhoenixTestServer server;
        SocketTransport::Options options;
        options.scheduler = clock.scheduler();
        SocketTransport transport(requestFor(server.url(), QByteArray("t"), 80ms), options);
        transport.resume();
        const OutcomePtr opened = ping(transport);
        // The sockets run in real time here while the virtual clock stands still, so the upgrade
        // can take as long as it needs.
        QVERIFY(settled(opened));
        QVERIFY(!opened->error);
        // 150 ms is past the 80 ms limit. A time-out still armed after the upgrade would fire now,
        // and the ping below would fail.
        clock.advance(150ms);
        const OutcomePtr pong = ping(transport);
        QVERIFY(settled(pong));
        QVERIFY(!pong->error);
        QCOMPARE(transport.state(), WebSocketTransport::State::Running);
    }

    // A certificate that no authority vouches for must stop the connection before the upgrade
    // request gets an answer. The test makes a fresh one each time, so no key or expiring
    // certificate has to be stored with the sources.
    void tlsCertificateErrorsAreNeverIgnored()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
        const QString certPath = dir.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        // Makes a self-signed certificate with an elliptic-curve key. -nodes leaves the key
        // unencrypted, so QSslKey can load it without a passphrase.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                       QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"),
                       certPath});
        // A machine without the openssl tool skips the test and doesn't fail it, since that says
        // nothing about the transport.
        if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0)
            QSKIP("openssl is not available to make a self-signed certificate");
        QFile keyFile(keyPath);
        QFile certFile(certPath);
        QVERIFY(keyFile.open(QIODevice::ReadOnly));
        QVERIFY(certFile.open(QIODevice::ReadOnly));

        QSslServer tlsServer;
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        // The algorithm has to match the key type requested from openssl above; QSslKey doesn't
        // work it out from the PEM data.
        configuration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
        configuration.setLocalCertificate(QSslCertificate(certFile.readAll()));
        // Applies to the server's side alone: it asks for no client certificate. The client's own
        // checks, which are the subject here, stay as they are.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        tlsServer.setSslConfiguration(configuration);
        QVERIFY(tlsServer.listen(QHostAddress::LocalHost, 0));

        SocketTransport transport(
            requestFor(QUrl(QStringLiteral("wss://127.0.0.1:%1/socket").arg(tlsServer.serverPort()))));
        transport.resume();
        const OutcomePtr pong = ping(transport);
        QVERIFY(settled(pong));
        QCOMPARE(codeOf(pong), int(Code::ConnectionFailed));
        // ConnectionFailed also covers refused and timed-out connections, so the detail must
        // mention the certificate to show that the right cause ended it.
        QVERIFY2(pong->error->detail().contains(QStringLiteral("certificate"), Qt::CaseInsensitive),
                 qPrintable(pong->error->detail()));
        QVERIFY(!transport.response());
    }

    void acceptValueMatchesTheKnownExample()
    {
        // Key and result are the sample pair printed in RFC 6455. A fixed outside value is needed
        // because a test that computed both sides with the same code would accept a shared
        // mistake.
        QCOMPARE(SocketTransport::acceptValue("dGhlIHNhbXBsZSBub25jZQ=="), QByteArray("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
    }
};

// Sets up a QCoreApplication, which gives the sockets and timers their event loop without needing
// a display. The moc output is included below because the Q_OBJECT class is defined in a source
// file, not in a header.
QTEST_GUILESS_MAIN(TestSocketTransport)
#include "tst_SocketTransport.moc"
