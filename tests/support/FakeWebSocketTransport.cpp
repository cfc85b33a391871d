/*
 * Plays a WebSocket connection from a script. Incoming messages go into an inbox, and pump()
 * matches them with the one handler the client has registered; the end of the connection is an
 * error kept aside until the inbox is empty. Receive and pong handlers are posted through
 * Scheduling, so they run after the call that settled them has returned. Sends work only between
 * resume() and the end of the connection, and sends and pings can be held until the test settles
 * them.
 */
#include "support/FakeWebSocketTransport.h"

#include "Platform/Scheduling.h"

FakeWebSocketTransport::FakeWebSocketTransport(UpgradeRequest request)
    : m_request(std::move(request))
{
}

// The posted functors own their handler and error and hold no pointer to this object, so they can
// run after it is gone. Messages still in the inbox are dropped.
FakeWebSocketTransport::~FakeWebSocketTransport()
{
    // Like the real transport: nothing outstanding is left waiting forever.
    const TransportError gone(TransportError::Code::Cancelled, QStringLiteral("fake: transport destroyed"));
    if (m_receiver)
        Scheduling::post([handler = std::move(m_receiver), gone] { handler(gone); });
    for (auto &handler : m_heldPings)
        Scheduling::post([handler = std::move(handler), gone] { handler(gone); });
    for (const auto &send : m_heldSends)
        send.fail(gone);
}

// Only writes the script: response() changes when the next ping fails, and pings already held stay
// held.
void FakeWebSocketTransport::refuseUpgrade(int status)
{
    pongMode = PongMode::Fail;
    refusedResponse = UpgradeResponse{status, {}};
    pingError = TransportError(TransportError::Code::UpgradeRefused,
                               QStringLiteral("fake: upgrade refused with HTTP %1").arg(status));
}

void FakeWebSocketTransport::answerPings()
{
    // The list is emptied before the handlers are posted, so each held ping is answered once.
    for (auto &handler : std::exchange(m_heldPings, {}))
        Scheduling::post([handler = std::move(handler)] { handler(std::nullopt); });
}

void FakeWebSocketTransport::failPings(const TransportError &error)
{
    for (auto &handler : std::exchange(m_heldPings, {}))
        Scheduling::post([handler = std::move(handler), error] { handler(error); });
}

void FakeWebSocketTransport::deliverText(const QByteArray &utf8)
{
    deliver(Message{Message::Kind::Text, utf8});
}

void FakeWebSocketTransport::deliverBinary(const QByteArray &bytes)
{
    deliver(Message{Message::Kind::Binary, bytes});
}

void FakeWebSocketTransport::deliverFrame(const Json &joinRef, const Json &ref, const QString &topic,
                                          const QString &event, const Json &payload)
{
    deliverText(frame(joinRef, ref, topic, event, payload));
}

void FakeWebSocketTransport::failReceive(const TransportError &error)
{
    // The first error wins: a cancel() after failReceive() does not replace it. Messages already
    // in the inbox are still handed over before it.
    if (!m_endError)
        m_endError = error;
    m_state = State::Completed;
    pump();
}

void FakeWebSocketTransport::completeHeldSends()
{
    // The list is taken out first, so a send that becomes held while these complete waits for the
    // next call.
    for (const auto &send : std::exchange(m_heldSends, {}))
        send.complete();
}

void FakeWebSocketTransport::failHeldSends(const TransportError &error)
{
    for (const auto &send : std::exchange(m_heldSends, {}))
        send.fail(error);
}

std::vector<FakeWebSocketTransport::Json> FakeWebSocketTransport::sentJson() const
{
    std::vector<Json> out;
    // Parsing without exceptions gives a discarded value for text that is not JSON, so entry i
    // still belongs to the sent text i.
    for (const QString &text : m_sent)
        out.push_back(Json::parse(text.toStdString(), nullptr, false));
    return out;
}

std::vector<FakeWebSocketTransport::Json> FakeWebSocketTransport::sentFrames(const QString &event) const
{
    std::vector<Json> out;
    for (const Json &frame : sentJson()) {
        // The size is tested before frame[3] is read; a discarded value is no array and drops out
        // here too.
        if (frame.is_array() && frame.size() >= 4 && frame[3] == event.toStdString())
            out.push_back(frame);
    }
    return out;
}

QByteArray FakeWebSocketTransport::frame(const Json &joinRef, const Json &ref, const QString &topic,
                                         const QString &event, const Json &payload)
{
    const Json array = Json::array({joinRef, ref, topic.toStdString(), event.toStdString(), payload});
    return QByteArray::fromStdString(array.dump());
}

void FakeWebSocketTransport::cancel()
{
    ++m_cancelCount;
    // A repeated cancel, or one after failReceive(), is counted but settles nothing.
    if (m_state == State::Completed)
        return;
    m_state = State::Completed;
    const TransportError cancelled(TransportError::Code::Cancelled, QStringLiteral("fake: cancelled"));
    if (!m_endError)
        m_endError = cancelled;
    pump();
    failPings(cancelled);
    failHeldSends(cancelled);
}

void FakeWebSocketTransport::receive(std::function<void(ReceiveResult)> handler)
{
    m_receiver = std::move(handler);
    pump();
}

void FakeWebSocketTransport::resume()
{
    // Each call is counted, but only a suspended transport starts to run; a completed one cannot
    // be reopened.
    ++m_resumeCount;
    if (m_state == State::Suspended)
        m_state = State::Running;
}

// The order matters to tests: the text is recorded and shown to onSent first, so even a send that
// fails can be observed. A scripted error comes before the state check and is used up by one send.
QCoro::Task<> FakeWebSocketTransport::send(QString text)
{
    m_sent.append(text);
    if (onSent)
        onSent(*this, text);
    if (m_nextSendError)
        throw *std::exchange(m_nextSendError, std::nullopt);
    if (m_state != State::Running)
        throw TransportError(TransportError::Code::SendFailed, QStringLiteral("fake: not open"));
    // The reply repeats the heartbeat's ref so the client can match it:
    // [null,"7","phoenix","heartbeat",{}] is answered by a phx_reply with ref "7" and status "ok".
    // It is queued before a held send completes.
    if (answersHeartbeats) {
        const Json frame = Json::parse(text.toStdString(), nullptr, false);
        if (frame.is_array() && frame.size() == 5 && frame[2] == "phoenix" && frame[3] == "heartbeat")
            deliverFrame(nullptr, frame[1], QStringLiteral("phoenix"), QStringLiteral("phx_reply"),
                         {{"status", "ok"}, {"response", Json::object()}});
    }
    if (!holdSends)
        co_return;
    Completion<> sent;
    // The list keeps a copy of the completion this coroutine waits on, so settling the copy must
    // resume it.
    m_heldSends.push_back(sent);
    co_await sent.wait();
}

void FakeWebSocketTransport::sendPing(std::function<void(std::optional<TransportError>)> pongHandler)
{
    ++m_pingCount;
    switch (pongMode) {
    case PongMode::Answer:
        Scheduling::post([handler = std::move(pongHandler)] { handler(std::nullopt); });
        break;
    case PongMode::Fail:
        // Set before the handler is posted, so the client can read the refusal's status from
        // response() when the ping fails.
        if (refusedResponse)
            m_response = refusedResponse;
        Scheduling::post([handler = std::move(pongHandler), error = pingError] { handler(error); });
        break;
    case PongMode::Hold:
        m_heldPings.push_back(std::move(pongHandler));
        break;
    }
}

void FakeWebSocketTransport::deliver(ReceiveResult result)
{
    m_inbox.push_back(std::move(result));
    pump();
}

void FakeWebSocketTransport::pump()
{
    if (!m_receiver)
        return;
    std::optional<ReceiveResult> next;
    // Messages go before the end error. The error is copied and stays set, so each later receive()
    // gets it as well once the inbox is empty.
    if (!m_inbox.empty()) {
        next = std::move(m_inbox.front());
        m_inbox.pop_front();
    } else if (m_endError) {
        next = *m_endError;
    } else {
        return;
    }
    // Taking the receiver out makes it good for one result; the client has to call receive() again
    // for the next.
    Scheduling::post([handler = std::exchange(m_receiver, nullptr), result = std::move(*next)] { handler(result); });
}

std::function<std::shared_ptr<WebSocketTransport>(const UpgradeRequest &)> FakeTransportFactory::maker()
{
    // The functor points back to the factory, which must therefore outlive it.
    return [this](const UpgradeRequest &request) -> std::shared_ptr<WebSocketTransport> {
        auto transport = std::make_shared<FakeWebSocketTransport>(request);
        if (m_every)
            m_every(*transport);
        if (!m_next.empty()) {
            // Taken off the queue before it runs, so a configure that queues another one affects
            // the next transport. The transport is not yet in count() or last() at this point.
            const Configure configure = std::move(m_next.front());
            m_next.pop_front();
            configure(*transport);
        }
        m_made.push_back(transport);
        return transport;
    };
}
