#pragma once

#include "Networking/Transport/UpgradeRequest.h"
#include "Networking/Transport/UpgradeResponseReader.h"
#include "Networking/Transport/WebSocketFrameCodec.h"
#include "Networking/Transport/WebSocketTransport.h"
#include "Platform/Completion.h"
#include "Platform/Scheduler.h"

#include <QAbstractSocket>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <deque>

class QTcpSocket;

// Our own client end of one WebSocket (RFC 6455): plain TCP for ws://, TLS for wss://
// (system trust store, certificate errors are never ignored). Unlike QWebSocket it keeps
// the status and headers of a refused upgrade, so a refused token (401, 403) and a refused
// build (426) can be told apart.
//
// Every handler runs on the main thread, exactly once, in a turn of the event loop of its
// own: never inside the call that registered it or the one that settled it. Destroying the
// transport fails whatever is outstanding with Cancelled, so nobody waits forever.
//
// Text messages reach receive() as their raw bytes, valid UTF-8 or not: the reader of the
// frames decides what to do with text it cannot decode, the connection stays up.
class SocketTransport : public QObject, public WebSocketTransport {
    Q_OBJECT
public:
    // Both sides of the channel refuse frames above 16 MiB.
    static constexpr qsizetype kDefaultMaxMessageSize = 16 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kDefaultCloseGracePeriod{2000};
    // Every message received comes with at least this many bytes allocated after its
    // data, so a reader that reads ahead in blocks can read a large message in place
    // instead of copying it.
    static constexpr qsizetype kMessageReadAhead = 64;
    static_assert(kMessageReadAhead <= WebSocketFrameCodec::kRoomAfterPayload);
    // The most the socket reads ahead of us. Each step of the event loop then takes in at
    // most this much of a large message, into the message's own buffer (see
    // WebSocketFrameCodec): a frame of megabytes arrives in many short steps, not one long one.
    static constexpr qint64 kReadChunk = 256 * 1024;

    struct Options {
        // Largest message, fragments together, that is taken; a larger one is read past and
        // handed over as `tooLarge`, without its data. Refused by closing the connection
        // instead, it took with it everything the server had sent behind it: replies
        // already on their way were lost and their pushes sent again on the next connection.
        qsizetype maxMessageSize = kDefaultMaxMessageSize;
        // How long cancel() lets the close frame drain before the socket is aborted.
        std::chrono::milliseconds closeGracePeriod = kDefaultCloseGracePeriod;
        // Runs the upgrade time-out and the close grace period; empty: the continuous clock.
        Scheduler scheduler;
    };

    explicit SocketTransport(UpgradeRequest request);
    SocketTransport(UpgradeRequest request, Options options);
    ~SocketTransport() override;

    SocketTransport(const SocketTransport &) = delete;
    SocketTransport &operator=(const SocketTransport &) = delete;

    const UpgradeRequest &request() const { return m_request; }

    std::optional<UpgradeResponse> response() const override { return m_response; }
    State state() const override { return m_state; }
    void cancel() override;
    void receive(std::function<void(ReceiveResult)> handler) override;
    void resume() override;
    QCoro::Task<> send(QString text) override;
    void sendPing(std::function<void(std::optional<TransportError>)> pongHandler) override;

    // The Sec-WebSocket-Accept value that proves a server read this Sec-WebSocket-Key.
    static QByteArray acceptValue(QByteArrayView key);

private:
    enum class Phase { Idle, Connecting, Upgrading, Open, Closing, Ended };

    struct OutgoingFrame {
        QByteArray bytes;
        std::optional<Completion<>> sent; // set for messages, not for pings
    };
    struct PendingPing {
        quint64 id;
        std::function<void(std::optional<TransportError>)> handler;
    };
    struct PendingSend {
        qint64 endOffset; // the send is complete once this many bytes have been written
        Completion<> sent;
    };

    void startConnecting();
    void onTransportReady();
    void onReadyRead();
    void onSocketError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void onBytesWritten(qint64 bytes);
    void onUpgradeTimedOut();

    void readResponseHead();
    void acceptResponse(const UpgradeResponse &response);
    void readFrames();
    void handleFrame(WebSocketFrameCodec::Frame frame);
    void handlePong(const QByteArray &payload);
    void handleClose(const QByteArray &payload);
    void deliver(Message message);

    void write(const QByteArray &bytes, std::optional<Completion<>> sent = std::nullopt);
    void enqueue(OutgoingFrame frame);
    void queueSend(QByteArray utf8, Completion<> sent);
    // Ends the connection with `error`; sends a close frame first when one is given and
    // the connection is open.
    void fail(const TransportError &error, std::optional<quint16> closeCode = std::nullopt);
    // Settles everything outstanding with `error`; later calls get it as well.
    void settleAll(const TransportError &error);
    void stopTimers();
    void finishCanceling();

    UpgradeRequest m_request;
    Options m_options;
    State m_state = State::Suspended;
    Phase m_phase = Phase::Idle;

    QTcpSocket *m_socket = nullptr;
    QByteArray m_key;
    UpgradeResponseReader m_responseReader;
    QStringList m_tlsErrors;
    std::optional<UpgradeResponse> m_response;
    WebSocketFrameCodec m_codec;

    std::optional<Message::Kind> m_fragmentKind;
    QByteArray m_fragments;
    // The fragmented message being received has grown past the limit: the rest is read past.
    bool m_fragmentsTooLarge = false;

    std::deque<Message> m_messages;
    std::deque<std::function<void(ReceiveResult)>> m_receivers;
    std::deque<PendingPing> m_pings;
    quint64 m_nextPingId = 1;
    std::deque<OutgoingFrame> m_outbox; // written once the upgrade succeeds
    std::deque<PendingSend> m_sends;
    qint64 m_bytesQueued = 0;
    qint64 m_bytesWritten = 0;
    bool m_closeSent = false;

    std::optional<TransportError> m_endError;
    Cancel m_stopUpgradeTimer;
    Cancel m_stopCloseGrace;
};
