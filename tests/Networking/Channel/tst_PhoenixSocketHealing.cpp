// The channel heals itself against a real Phoenix server on loopback: every failure kind
// ends with the lobby joined again once the server behaves, and the session outbox then
// delivers what was queued meanwhile. The socket runs on the real continuous clock with
// its periods shortened to milliseconds.

#include "Networking/Channel/PhoenixSocket.h"
#include "Services/InMemoryOutboxStorage.h"
#include "Services/SessionOutbox.h"
#include "Platform/Spawn.h"
#include "support/FakePresenceTriggers.h"
#include "support/FakeSleepWakeSource.h"
#include "support/LogCapture.h"
#include "support/PhoenixTestServer.h"
#include "support/PresenceFixtures.h"
#include "support/TaskProbe.h"
#include "support/WaitUntil.h"

#include <QTest>

using namespace std::chrono_literals;
using Json = PhoenixTestServer::Json;
using Reply = PhoenixTestServer::Reply;
using Level = Logger::LogLevel;

namespace {

const QString kLobby = QStringLiteral("lobby:general");

Json person(const char *name, const char *ref)
{
    return {{"metas", Json::array({{{"phx_ref", ref}, {"name", name}, {"online", true}}})}};
}

Reply lobbyOf(std::initializer_list<std::pair<const char *, const char *>> people)
{
    Json state = Json::object();
    for (const auto &[id, name] : people)
        state[id] = person(name, id);
    return Reply::ok({{"state", state}});
}

// Periods and limits in milliseconds; what a test does not exercise stays out of the way.
ChannelTimings quick()
{
    ChannelTimings t;
    t.heartbeatInterval = 10min;
    t.rejoinDelays = {10ms, 20ms, 50ms, 100ms};
    t.firstBackoff = 20ms;
    t.maxBackoff = 200ms;
    return t;
}

// A client on the real transport and the real clock, with the session outbox on top, and
// the server it talks to.
struct Healing {
    std::unique_ptr<PhoenixTestServer> server = std::make_unique<PhoenixTestServer>();
    FakePathMonitors pathMonitors;
    FakeActivation activation;
    std::shared_ptr<FakeSleepWakeSource> sleepWake = std::make_shared<FakeSleepWakeSource>();
    ProcessActivity processActivity;
    std::unique_ptr<PhoenixSocket> socket;
    std::unique_ptr<SessionOutbox> outbox;

    explicit Healing(ChannelTimings timings = quick())
        : socket(std::make_unique<PhoenixSocket>(PhoenixSocket::Dependencies{
            {}, {}, {}, {}, pathMonitors.maker(), activation.hook(), timings, sleepWake, &processActivity}))
    {
        server->setReply(QStringLiteral("sync"), lobbyOf({{"7", "Ann"}}));
        server->setReply(QStringLiteral("start_pomo"), Reply::ok({{"pomo_id", 501}}));
        outbox = std::make_unique<SessionOutbox>(
            std::make_shared<InMemoryOutboxStorage>(), [this]() -> PhoenixSocketProtocol * { return socket.get(); },
            500, 20ms);
        socket->observeSession(outbox.get());
    }
    ~Healing()
    {
        outbox.reset();
        socket.reset();
    }

    bool joinLobby()
    {
        socket->addDesiredChannel(kLobby);
        const auto connect = TaskProbe<>::start(socket->connect(server->url(), QStringLiteral("secret-token")));
        if (!waitUntil([&] { return connect.isDone(); }) || !connect.succeeded())
            return false;
        TaskProbe<>::start(socket->joinChannel(kLobby));
        return inLobby();
    }

    // Connected, joined, and holding the server's whole presence picture.
    bool inLobby(std::chrono::milliseconds timeout = kWaitLimit)
    {
        return waitUntil(
            [&] {
                return socket->connectionState() == ConnectionState::connected()
                    && socket->channelJoinRefs().contains(kLobby) && socket->presence().hasSnapshot()
                    && !socket->pendingSyncRef();
            },
            timeout);
    }

    QStringList people() const { return PresenceFixtures::idsOf(socket->presence().everyone()); }

    bool logged(const LogCapture &log, Level level, const QString &text)
    {
        return waitUntil([&] { return log.texts("websocket", level).contains(text); });
    }

    // Queues a session start; the outbox tries it at once and keeps it until the service
    // acknowledges it.
    void queueStart()
    {
        outbox->enqueue(SessionOutbox::Start{QUuid::createUuid(), QDateTime::currentDateTimeUtc(), 1500, std::nullopt});
        spawn(QStringLiteral("flush"), outbox->flush());
    }

    // The queued start reached the server on `connection` and was acknowledged.
    bool delivered(int connection)
    {
        return waitUntil([&] {
            const auto starts = server->frames(QStringLiteral("start_pomo"));
            return outbox->pending().isEmpty() && !starts.isEmpty() && starts.last().connection == connection;
        });
    }
};

} // namespace

class PhoenixSocketHealingTest : public QObject {
    Q_OBJECT

private slots:
    void serverThatStopsAnsweringHeartbeatsIsReplaced()
    {
        LogCapture log;
        ChannelTimings timings = quick();
        timings.heartbeatInterval = 200ms;
        Healing h(timings);
        QVERIFY(h.joinLobby());
        QVERIFY(h.server->waitForFrame(QStringLiteral("heartbeat")));

        h.server->setAnswersHeartbeats(false);
        h.server->setReplyOnce(QStringLiteral("start_pomo"), Reply::none());
        h.queueStart();
        QVERIFY(h.logged(log, Level::Error, QStringLiteral("Heartbeat timed out")));
        h.server->setAnswersHeartbeats(true);

        QVERIFY(h.server->waitForConnections(2));
        QVERIFY(waitUntil([&] { return h.server->frames(QStringLiteral("phx_join")).last().connection == 1; }));
        QVERIFY(h.inLobby());
        QCOMPARE(h.people(), QStringList{"7"});
        QVERIFY(h.delivered(1));
        // The replaced connection is closed; the new one stays in use.
        QVERIFY(h.server->waitForClosed(0));
        const int heartbeats = h.server->frameCount(QStringLiteral("heartbeat"));
        QVERIFY(waitUntil([&] { return h.server->frameCount(QStringLiteral("heartbeat")) >= heartbeats + 2; }));
        QVERIFY(h.inLobby());
    }

    void channelErrorIsRejoinedWithFreshReferences()
    {
        LogCapture log;
        ChannelTimings timings = quick();
        timings.rejoinDelays = {200ms, 200ms, 200ms, 200ms};
        Healing h(timings);
        QVERIFY(h.joinLobby());
        const auto join = h.server->frames(QStringLiteral("phx_join")).last();

        h.server->sendFrame(join.joinRef, nullptr, kLobby, QStringLiteral("phx_error"), Json::object());
        QVERIFY(h.logged(log, Level::Error, QStringLiteral("Channel lobby:general received phx_error")));
        QVERIFY(!h.socket->channelJoinRefs().contains(kLobby));
        h.queueStart();

        QVERIFY(h.inLobby());
        const auto rejoin = h.server->frames(QStringLiteral("phx_join")).last();
        QCOMPARE(rejoin.connection, 0);
        QVERIFY(rejoin.joinRef != join.joinRef);
        QVERIFY(rejoin.ref != join.ref);
        QCOMPARE(h.socket->channelJoinRefs().at(kLobby), QString::fromStdString(rejoin.joinRef.get<std::string>()));
        // The new join asked for its own picture.
        QVERIFY(h.server->frames(QStringLiteral("sync")).last().joinRef == rejoin.joinRef);
        QVERIFY(h.delivered(0));
        QCOMPARE(h.server->connectionCount(), 1);
    }

    void silentServerIsRejoinedThenReconnected()
    {
        LogCapture log;
        ChannelTimings timings = quick();
        timings.syncInterval = 50ms;
        timings.lobbySilenceLimit = 400ms;
        timings.silenceAfterRejoinLimit = 100ms;
        Healing h(timings);
        QVERIFY(h.joinLobby());

        // From now on syncs are only ever "rate limited" and nothing else is pushed.
        h.server->setReply(QStringLiteral("sync"), Reply::error(QStringLiteral("rate_limited")));
        QVERIFY(h.logged(log, Level::Error, QStringLiteral("Lobby silent, rejoining")));
        QVERIFY(waitUntil([&] { return h.server->frameCount(QStringLiteral("phx_join")) >= 2; }));
        QCOMPARE(h.server->frames(QStringLiteral("phx_join")).at(1).connection, 0);
        QVERIFY(h.logged(log, Level::Error, QStringLiteral("Lobby silent after rejoin")));

        // The server behaves again for the new connection.
        h.server->setReply(QStringLiteral("sync"), lobbyOf({{"7", "Ann"}, {"9", "Cyd"}}));
        h.queueStart();
        QVERIFY(h.server->waitForConnections(2));
        QVERIFY(h.inLobby());
        QCOMPARE(h.people(), (QStringList{"7", "9"}));
        QVERIFY(h.delivered(1));
        // Heard on every sync now: several syncs later, no further escalation.
        const int syncs = h.server->frameCount(QStringLiteral("sync"));
        QVERIFY(waitUntil([&] { return h.server->frameCount(QStringLiteral("sync")) >= syncs + 5; }));
        QCOMPARE(log.texts("websocket", Level::Error).filter("Lobby silent").size(), 2);
    }

    void serverThatIsKilledAndComesBackIsRejoined()
    {
        LogCapture log;
        Healing h;
        QVERIFY(h.joinLobby());
        QCOMPARE(h.people(), QStringList{"7"});
        const quint16 port = h.server->port();

        h.server.reset();
        QVERIFY(waitUntil([&] { return h.socket->connectionState().attempt() >= 3; }));
        h.queueStart();
        QVERIFY(!h.socket->presence().hasSnapshot());

        h.server = std::make_unique<PhoenixTestServer>(port);
        QVERIFY(h.server->isListening());
        h.server->setReply(QStringLiteral("sync"), lobbyOf({{"7", "Ann"}, {"9", "Cyd"}}));
        h.server->setReply(QStringLiteral("start_pomo"), Reply::ok({{"pomo_id", 502}}));
        QVERIFY(h.inLobby());
        QCOMPARE(h.people(), (QStringList{"7", "9"}));
        QVERIFY(h.delivered(0));
        QVERIFY(h.logged(log, Level::Info, QStringLiteral("Reconnected successfully")));
    }
};

QTEST_GUILESS_MAIN(PhoenixSocketHealingTest)
#include "tst_PhoenixSocketHealing.moc"
