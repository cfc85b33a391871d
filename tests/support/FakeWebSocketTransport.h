#pragma once

#include "Networking/Transport/UpgradeRequest.h"
#include "Networking/Transport/WebSocketTransport.h"
#include "Platform/Completion.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A scripted WebSocketTransport for tests of the realtime client. It records what it is
// asked to do (the request it was made for, resume, cancel, every sent text, pings) and
// answers as the test says: pongs at once, refused or never; messages queued until the
// client asks for them; sends completed, failed or held.
//
// Like the real transport it calls every handler in a turn of the event loop of its own,
// never inside the call that registered or settled it: a test delivers posted calls with
// VirtualClock::advance(0ms) or by running the event loop.
class FakeWebSocketTransport : public WebSocketTransport {
public:
    using Json = nlohmann::json;

    enum class PongMode {
        // The pong arrives on the next turn.
        Answer,
        // The ping fails with pingError (the connection could not be opened); `response`
        // then holds refusedResponse, when set.
        Fail,
        // Nothing happens until answerPings() or failPings().
        Hold,
    };

    explicit FakeWebSocketTransport(UpgradeRequest request = {});
    ~FakeWebSocketTransport() override;

    // --- Script
    PongMode pongMode = PongMode::Answer;
    TransportError pingError{TransportError::Code::ConnectionFailed, QStringLiteral("fake: connection refused")};
    std::optional<UpgradeResponse> refusedResponse;
    // Sends wait until completeHeldSends() or failHeldSends().
    bool holdSends = false;
    // Every heartbeat sent gets its "ok" reply, as from a healthy server.
    bool answersHeartbeats = true;
    // Called with each text right after it was recorded (auto-replies, observation).
    std::function<void(FakeWebSocketTransport &, const QString &)> onSent;

    // Ping fails with UpgradeRefused and the transport reports an HTTP response of `status`.
    void refuseUpgrade(int status);
    void answerPings();
    void failPings(const TransportError &error);

    // Queues a message for the client; it is handed over when the client asks.
    void deliverText(const QByteArray &utf8);
    void deliverBinary(const QByteArray &bytes);
    // [joinRef, ref, topic, event, payload] as a text message.
    void deliverFrame(const Json &joinRef, const Json &ref, const QString &topic, const QString &event,
                      const Json &payload = Json::object());
    // Ends the connection: the waiting (or next) receive gets this error.
    void failReceive(const TransportError &error);

    // The next send throws this error (after it was recorded).
    void failNextSend(const TransportError &error) { m_nextSendError = error; }
    void completeHeldSends();
    void failHeldSends(const TransportError &error);

    // --- Observation
    const UpgradeRequest &request() const { return m_request; }
    int resumeCount() const { return m_resumeCount; }
    int cancelCount() const { return m_cancelCount; }
    int pingCount() const { return m_pingCount; }
    bool hasPendingReceive() const { return bool(m_receiver); }
    QStringList sentTexts() const { return m_sent; }
    // Each sent text read as JSON (null for text that is not JSON).
    std::vector<Json> sentJson() const;
    // The sent frames whose event is `event`.
    std::vector<Json> sentFrames(const QString &event) const;

    static QByteArray frame(const Json &joinRef, const Json &ref, const QString &topic, const QString &event,
                            const Json &payload = Json::object());

    // --- WebSocketTransport
    std::optional<UpgradeResponse> response() const override { return m_response; }
    State state() const override { return m_state; }
    void cancel() override;
    void receive(std::function<void(ReceiveResult)> handler) override;
    void resume() override;
    QCoro::Task<> send(QString text) override;
    void sendPing(std::function<void(std::optional<TransportError>)> pongHandler) override;

private:
    void deliver(ReceiveResult result);
    void pump();

    UpgradeRequest m_request;
    State m_state = State::Suspended;
    std::optional<UpgradeResponse> m_response;
    int m_resumeCount = 0;
    int m_cancelCount = 0;
    int m_pingCount = 0;
    QStringList m_sent;
    std::optional<TransportError> m_nextSendError;
    std::deque<ReceiveResult> m_inbox;
    std::optional<TransportError> m_endError;
    std::function<void(ReceiveResult)> m_receiver;
    std::vector<std::function<void(std::optional<TransportError>)>> m_heldPings;
    std::vector<Completion<>> m_heldSends;
};

// Makes FakeWebSocketTransports for a client and keeps them for the test to script and
// inspect. Declare it before the client that uses maker(), so it outlives the client.
class FakeTransportFactory {
public:
    using Configure = std::function<void(FakeWebSocketTransport &)>;

    std::function<std::shared_ptr<WebSocketTransport>(const UpgradeRequest &)> maker();

    // Applied to every transport made from now on, before the one-shot ones.
    void configureEvery(Configure configure) { m_every = std::move(configure); }
    // Applied to the next transport made; several queue up in order.
    void configureNext(Configure configure) { m_next.push_back(std::move(configure)); }

    int count() const { return int(m_made.size()); }
    std::shared_ptr<FakeWebSocketTransport> at(int index) const { return m_made.at(std::size_t(index)); }
    std::shared_ptr<FakeWebSocketTransport> last() const { return m_made.empty() ? nullptr : m_made.back(); }

private:
    Configure m_every;
    std::deque<Configure> m_next;
    std::vector<std::shared_ptr<FakeWebSocketTransport>> m_made;
};
