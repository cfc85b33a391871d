#pragma once

#include "Networking/Transport/WebSocketFrameCodec.h"
#include "Platform/ContinuousClock.h"
#include "support/WaitUntil.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebSocketProtocol>

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

// A Phoenix channels server (protocol version 2, JSON frames
// [join_ref, ref, topic, event, payload]) on 127.0.0.1 with a random port, for tests of
// the realtime channel. It records every upgrade request and every frame it receives and
// answers as the test scripts it.
//
// Each TCP connection's request head is peeked, not consumed: an accepted upgrade hands the
// untouched socket to a QWebSocketServer, so the upgrade and the framing the client meets
// are an implementation independent of ours. Refusals, silence and hand-written responses
// are answered here instead.
//
// Connections are numbered from 0 in the order they were accepted. Where a method takes a
// connection, -1 means every upgraded connection that is still open.
//
// Replies by default: "heartbeat" on "phoenix" gets {"status":"ok","response":{}}
// (see setAnswersHeartbeats), "phx_join" gets the same, every other push gets nothing
// until a test scripts it.
class PhoenixTestServer : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::json;
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct UpgradeRecord {
        int connection = -1;
        QByteArray method;
        QByteArray target; // as written on the request line
        QString path;
        QString query; // without the '?', still percent-encoded
        Headers headers;

        // The first header of that name, compared case-insensitively.
        std::optional<QByteArray> header(QByteArrayView name) const;
        int headerCount(QByteArrayView name) const;
    };

    struct Frame {
        int connection = -1;
        ContinuousInstant receivedAt;
        bool binary = false;
        QByteArray data;
        // True when data held a Phoenix frame; the fields below are filled only then.
        bool isPhoenix = false;
        Json joinRef; // null or a string
        Json ref;     // null or a string
        QString topic;
        QString event;
        Json payload;
    };

    struct UpgradeAnswer {
        enum class Kind { Accept, Respond, Ignore };
        Kind kind = Kind::Accept;
        QByteArray response;
        bool closeAfterResponse = true;

        // Upgrade through QWebSocketServer.
        static UpgradeAnswer accept();
        // An HTTP error response with this body, then the connection is closed.
        static UpgradeAnswer refuse(int status, QByteArray body = {}, Headers extraHeaders = {});
        // These bytes exactly; the connection stays open unless closeAfter.
        static UpgradeAnswer raw(QByteArray response, bool closeAfter = false);
        // No answer at all; the connection stays open.
        static UpgradeAnswer ignore();
    };

    struct Reply {
        enum class Kind { Send, None };
        Kind kind = Kind::Send;
        QString status = QStringLiteral("ok");
        Json response = Json::object();
        std::chrono::milliseconds delay{0};

        static Reply ok(Json response = Json::object(), std::chrono::milliseconds delay = {});
        // {"status":"error","response":{"reason":reason}}
        static Reply error(const QString &reason, std::chrono::milliseconds delay = {});
        static Reply withStatus(const QString &status, Json response, std::chrono::milliseconds delay = {});
        static Reply none();
    };

    explicit PhoenixTestServer(QObject *parent = nullptr);
    // On this port (0: a random one), e.g. to come back where a server was stopped.
    explicit PhoenixTestServer(quint16 port, QObject *parent = nullptr);
    ~PhoenixTestServer() override;

    bool isListening() const;
    quint16 port() const;
    // ws://127.0.0.1:<port>/socket
    QUrl url() const;

    // --- Upgrades
    // How every later upgrade request is answered (initially accept()).
    void setUpgradeAnswer(UpgradeAnswer answer);
    // How the next upgrade request is answered; queued ahead of setUpgradeAnswer's.
    void setNextUpgradeAnswer(UpgradeAnswer answer);
    QList<UpgradeRecord> upgradeRequests() const { return m_upgrades; }

    // --- Replies to pushes
    // Persistent answer to `event` (on `topic` only, when given); topic-specific wins.
    void setReply(const QString &event, Reply reply, const QString &topic = {});
    // One-time answer, used before any persistent one; several queue up in order.
    void setReplyOnce(const QString &event, Reply reply, const QString &topic = {});
    void setAnswersHeartbeats(bool answers) { m_answersHeartbeats = answers; }
    // Called for every received frame after it was recorded, before it is answered.
    void setFrameObserver(std::function<void(const Frame &)> observer) { m_frameObserver = std::move(observer); }

    // A stalled server reads nothing from its connections: WebSocket pings, heartbeats and
    // joins go unanswered (QWebSocket answers pings on its own, so silence is the only way
    // to withhold a pong). Un-stalling processes what arrived meanwhile. Applies to open
    // and later connections.
    void setStalled(bool stalled);
    bool isStalled() const { return m_stalled; }

    // --- Server traffic
    // [null, null, topic, event, payload]
    void push(const QString &topic, const QString &event, const Json &payload = Json::object(), int connection = -1);
    void sendFrame(const Json &joinRef, const Json &ref, const QString &topic, const QString &event,
                   const Json &payload, int connection = -1);
    void pushPresenceState(const QString &topic, const Json &state, int connection = -1);
    void pushPresenceDiff(const QString &topic, const Json &joins, const Json &leaves, int connection = -1);
    void sendText(const QString &text, int connection = -1);
    void sendBinary(const QByteArray &data, int connection = -1);
    // One frame of our own making, written past QWebSocket: malformed, fragmented or
    // invalid UTF-8 traffic. Unmasked, as a server sends.
    void sendRawFrame(WebSocketFrameCodec::Opcode opcode, const QByteArray &payload, bool final = true,
                      int connection = -1);
    void sendRawBytes(const QByteArray &bytes, int connection = -1);
    // A closing handshake with this code.
    void closeConnection(int connection = -1, QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal,
                         const QString &reason = {});
    // Gone without a close frame (TCP abort); also for connections never upgraded.
    void dropConnection(int connection = -1);
    // A WebSocket ping to the client; its pongs are counted.
    void pingClient(const QByteArray &payload = {}, int connection = -1);
    int pongCount() const { return m_pongCount; }

    // --- Observation
    int connectionCount() const { return int(m_connections.size()); }
    int openConnectionCount() const;
    // Replies scripted with a delay whose time has not come yet.
    int pendingReplyCount() const { return m_pendingReplies; }
    bool isOpen(int connection) const;
    // Bytes that reached a connection and wait unread: what came while the server was stalled.
    qint64 unreadBytes(int connection) const;
    // The code of the close frame with which the client began a closing handshake; nothing
    // when it only answered ours or just dropped (QWebSocket shows neither).
    std::optional<int> clientCloseCode(int connection) const;

    QList<Frame> frames() const;
    QList<Frame> frames(const QString &event, const QString &topic = {}) const;
    int frameCount(const QString &event, const QString &topic = {}) const;
    void clearFrames();

    // The earliest matching frame that no earlier waitForFrame returned, waiting for it as
    // long as `timeout` while the event loop runs.
    std::optional<Frame> waitForFrame(const QString &event, std::chrono::milliseconds timeout = kWaitLimit,
                                      const QString &topic = {});
    bool waitForConnections(int count, std::chrono::milliseconds timeout = kWaitLimit);
    bool waitForOpenConnections(int count, std::chrono::milliseconds timeout = kWaitLimit);
    bool waitForUpgradeRequests(int count, std::chrono::milliseconds timeout = kWaitLimit);
    bool waitForClosed(int connection, std::chrono::milliseconds timeout = kWaitLimit);

    static Frame parseFrame(int connection, bool binary, const QByteArray &data);

private:
    struct Connection {
        QPointer<QTcpSocket> tcp;
        QPointer<QWebSocket> socket;
        quint16 peerPort = 0;
        bool inspected = false;
        bool upgraded = false;
        bool closed = false;
        std::optional<int> clientCloseCode;
    };
    using ReplyKey = std::pair<QString, QString>; // topic (empty: any), event

    void onNewTcpConnection();
    void inspectRequest(int index);
    void onUpgraded();
    void record(int index, bool binary, const QByteArray &data);
    void answer(const Frame &frame);
    std::optional<Reply> takeReply(const QString &topic, const QString &event);
    void sendJson(int connection, const Json &frame);
    std::vector<int> targets(int connection) const;

    QTcpServer *m_tcpServer = nullptr;
    QWebSocketServer *m_webSocketServer = nullptr;
    std::vector<Connection> m_connections;
    QList<UpgradeRecord> m_upgrades;
    UpgradeAnswer m_upgradeAnswer;
    std::deque<UpgradeAnswer> m_nextUpgradeAnswers;

    std::map<ReplyKey, Reply> m_replies;
    std::map<ReplyKey, std::deque<Reply>> m_onceReplies;
    bool m_answersHeartbeats = true;
    bool m_stalled = false;
    std::function<void(const Frame &)> m_frameObserver;

    QList<Frame> m_frames;
    std::vector<bool> m_taken;
    int m_pongCount = 0;
    int m_pendingReplies = 0;
    bool m_closingOurselves = false;
};
