#pragma once

#include "Networking/Channel/PhoenixSocket.h"
#include "support/FakePresenceTriggers.h"
#include "support/FakeSleepWakeSource.h"
#include "support/FakeWebSocketTransport.h"
#include "support/TaskProbe.h"
#include "support/VirtualClock.h"

#include <QTest>
#include <QUrl>

#include <chrono>
#include <memory>

// A PhoenixSocket on fake transports in virtual time, with the steps most tests begin
// with. Time moves only through advance(); settle() delivers what is due now.
struct PhoenixSocketHarness {
    using Json = nlohmann::json;
    using Response = PhoenixSocket::Response;

    VirtualClock clock;
    FakeTransportFactory transports;
    FakePathMonitors pathMonitors;
    FakeActivation activation;
    std::shared_ptr<FakeSleepWakeSource> sleepWake = std::make_shared<FakeSleepWakeSource>();
    ProcessActivity processActivity;
    std::unique_ptr<PhoenixSocket> socket;

    explicit PhoenixSocketHarness(ChannelTimings timings = {})
        : socket(std::make_unique<PhoenixSocket>(PhoenixSocket::Dependencies{
            transports.maker(), clock.scheduler(), clock.nowFunction(), clock.repeatingScheduler(),
            pathMonitors.maker(), activation.hook(), timings, sleepWake, &processActivity}))
    {
    }
    ~PhoenixSocketHarness() { socket.reset(); }

    static QUrl url() { return QUrl(QStringLiteral("wss://service.test/socket")); }

    // Runs what is due now, including the main-thread calls that follow from it, and waits
    // for the frames being read off the main thread (large ones) to come back.
    void settle()
    {
        do {
            for (int round = 0; round < 16; ++round)
                clock.advance(std::chrono::milliseconds(0));
        } while (socket && socket->isReadingFrame()
                 && QTest::qWaitFor([this] { return !socket->isReadingFrame(); }, 30'000));
    }
    // Moves time deadline by deadline, settling after each: one call to the clock
    // delivers only the calls queued before it, and a step of the socket may take
    // several hops through the event loop before it schedules its next timer.
    void advance(std::chrono::milliseconds by)
    {
        settle();
        const auto target = clock.now() + by;
        while (const auto next = clock.nextDelay()) {
            if (clock.now() + *next > target)
                break;
            clock.advance(*next);
            settle();
        }
        clock.advanceTo(target);
        settle();
    }

    TaskProbe<> startConnect(const QUrl &to = url(), std::optional<QString> token = QStringLiteral("secret-token"))
    {
        return TaskProbe<>::start(socket->connect(to, std::move(token)));
    }

    // Connects (the fake answers the ping at once); the new transport, or null on failure.
    std::shared_ptr<FakeWebSocketTransport> connect()
    {
        const auto probe = startConnect();
        settle();
        return probe.succeeded() ? transports.last() : nullptr;
    }

    // Connects and joins the lobby; the server's join reply is left to the test.
    std::shared_ptr<FakeWebSocketTransport> connectAndJoin()
    {
        socket->addDesiredChannel(PhoenixSocket::kLobbyTopic);
        const auto transport = connect();
        if (!transport)
            return nullptr;
        const auto join = TaskProbe<>::start(socket->joinChannel(PhoenixSocket::kLobbyTopic));
        settle();
        return join.succeeded() ? transport : nullptr;
    }

    // Connects, joins the lobby and answers the join ok (naming the user when given); the
    // sync that the join asks for is left to the test.
    std::shared_ptr<FakeWebSocketTransport> joinLobby(const nlohmann::json &userId = nullptr)
    {
        const auto transport = connectAndJoin();
        if (!transport)
            return nullptr;
        const auto join = transport->sentFrames(QStringLiteral("phx_join")).back();
        Json response = Json::object();
        if (!userId.is_null())
            response["user_id"] = userId;
        transport->deliverFrame(join[0], join[1], PhoenixSocket::kLobbyTopic, QStringLiteral("phx_reply"),
                                {{"status", "ok"}, {"response", response}});
        settle();
        return transport;
    }

    TaskProbe<Response> push(const QString &event, AnyCodable::Object payload = {})
    {
        return TaskProbe<Response>::start(socket->push(event, std::move(payload), std::nullopt));
    }
};

// Compact JSON text, for comparing frames with QCOMPARE.
inline QString dump(const nlohmann::json &json)
{
    return QString::fromStdString(json.dump());
}
