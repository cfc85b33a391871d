// The connection supervisor, the sync watchdog and a connect whose request cannot be
// built: no stuck, silent or half-dead connection is left as it is. Fake transport,
// virtual time.

#include "Networking/Channel/PhoenixSocket.h"
#include "support/LogCapture.h"
#include "support/PhoenixSocketHarness.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using Code = PhoenixError::Code;
using Json = nlohmann::json;
using Level = Logger::LogLevel;
using PongMode = FakeWebSocketTransport::PongMode;

namespace {

const QString kLobby = QStringLiteral("lobby:general");

// Every transport answers lobby joins "ok" and syncs with `syncReply`.
struct Served : PhoenixSocketHarness {
    Json syncReply = {{"status", "ok"}, {"response", {{"state", Json::object()}}}};
    bool answerJoins = true;

    explicit Served(ChannelTimings timings = {})
        : PhoenixSocketHarness(timings)
    {
        transports.configureEvery([this](FakeWebSocketTransport &t) {
            t.onSent = [this](FakeWebSocketTransport &transport, const QString &text) {
                const Json frame = Json::parse(text.toStdString());
                if (frame[3] == "sync")
                    transport.deliverFrame(frame[0], frame[1], kLobby, "phx_reply", syncReply);
                else if (frame[3] == "phx_join" && answerJoins)
                    transport.deliverFrame(frame[0], frame[1], kLobby, "phx_reply",
                                           {{"status", "ok"}, {"response", Json::object()}});
            };
        });
    }

    // Starts a lobby connection whose first connect fails its handshake.
    TaskProbe<> failFirstConnect()
    {
        socket->addDesiredChannel(kLobby);
        transports.configureNext([](FakeWebSocketTransport &t) { t.pongMode = PongMode::Fail; });
        auto probe = startConnect();
        settle();
        return probe;
    }

    // Transports made within `duration` from now.
    int madeWithin(std::chrono::milliseconds duration)
    {
        const int before = transports.count();
        advance(duration);
        return transports.count() - before;
    }
};

QStringList supervisorLines(const LogCapture &log)
{
    return log.texts("websocket", Level::Warning).filter("Supervisor: ");
}

} // namespace

class PhoenixSocketSupervisionTest : public QObject {
    Q_OBJECT

private slots:
    void healthyLobbyIsLeftAlone()
    {
        LogCapture log;
        Served h;
        QVERIFY(h.joinLobby());
        QCOMPARE(log.texts("websocket", Level::Warning).filter("Supervisor started").size(), 1);
        QVERIFY(h.socket->isSupervising());
        h.advance(30min);
        QCOMPARE(h.transports.count(), 1);
        QVERIFY(supervisorLines(log).isEmpty());
        QVERIFY(log.texts("websocket", Level::Error).isEmpty());
    }

    void lobbyNotWantedIsNeverReconnected()
    {
        LogCapture log;
        Served h;
        // Connected, but without the lobby among the desired channels.
        QVERIFY(h.connect());
        h.advance(10min);
        QCOMPARE(h.transports.count(), 1);
        QVERIFY(supervisorLines(log).isEmpty());
    }

    void failedFirstHandshakeIsRetriedBySupervisor()
    {
        LogCapture log;
        Served h;
        const auto connect = h.failFirstConnect();
        QCOMPARE(PhoenixError::codeOf(connect.error()), Code::ConnectionFailed);
        QCOMPARE(h.socket->connectionState(), ConnectionState::disconnected());
        QVERIFY(h.socket->isSupervising());

        QCOMPARE(h.madeWithin(30s - 1ms), 0);
        h.advance(1ms);
        QCOMPARE(supervisorLines(log),
                 QStringList{"Supervisor: lobby unreachable for 30s while disconnected, connecting again"});
        QCOMPARE(h.socket->connectionState(), ConnectionState::reconnecting(1));
        QCOMPARE(h.madeWithin(2s), 1);
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
        QVERIFY(h.socket->channelJoinRefs().contains(kLobby));
    }

    // A connect attempt holds the supervisor back until it is 20 s old.
    void stuckConnectIsEscalatedOnceItIsTooOld()
    {
        LogCapture log;
        Served h;
        h.failFirstConnect();
        h.socket->setHandshakeTimeout(1h);
        h.advance(25s);
        h.transports.configureNext([](FakeWebSocketTransport &t) { t.pongMode = PongMode::Hold; });
        h.startConnect();
        h.settle();
        QCOMPARE(h.socket->connectionState(), ConnectionState::connecting());

        // Ticks at 30, 35 and 40 s find the attempt young enough; the one at 45 s does not.
        h.advance(20s - 1ms);
        QVERIFY(supervisorLines(log).isEmpty());
        h.advance(1ms);
        QCOMPARE(supervisorLines(log),
                 QStringList{"Supervisor: lobby unreachable for 45s while connecting, connecting again"});
        QCOMPARE(h.madeWithin(2s), 1);
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
    }

    // Back-offs count as progress: the supervisor never cuts into a reconnect loop.
    void reconnectLoopInBackoffIsLeftToRun()
    {
        LogCapture log;
        ChannelTimings timings;
        timings.firstBackoff = 60s;
        Served h(timings);
        QVERIFY(h.joinLobby());
        h.transports.configureEvery([](FakeWebSocketTransport &t) { t.pongMode = PongMode::Fail; });
        h.transports.last()->failReceive(TransportError(TransportError::Code::Closed, QStringLiteral("gone")));
        h.settle();
        for (int attempt = 1; attempt <= 5; ++attempt) {
            QCOMPARE(h.madeWithin(60s - 1ms), 0);
            QCOMPARE(h.madeWithin(1ms), 1);
        }
        QVERIFY(supervisorLines(log).isEmpty());
    }

    // An escalation replaces a stuck attempt, not the back-off: in a long outage the
    // waits keep growing towards their cap instead of starting again at 2 s.
    void anEscalationKeepsTheBackoffGrowing()
    {
        LogCapture log;
        Served h;
        QVERIFY(h.joinLobby());
        h.socket->setHandshakeTimeout(1h);
        h.transports.configureEvery([](FakeWebSocketTransport &t) { t.pongMode = PongMode::Hold; });
        h.transports.last()->failReceive(TransportError(TransportError::Code::Closed, QStringLiteral("gone")));
        h.settle();

        // The attempt after the first back-off hangs until the supervisor gives up on it.
        h.advance(30s);
        QCOMPARE(supervisorLines(log),
                 QStringList{"Supervisor: lobby unreachable for 30s while connecting, connecting again"});
        QCOMPARE(h.socket->connectionState(), ConnectionState::reconnecting(2));
        QCOMPARE(log.texts("websocket", Level::Info).filter("Reconnecting in "),
                 (QStringList{"Reconnecting in 2s (attempt 1)", "Reconnecting in 4s (attempt 2)"}));
    }

    // With the heartbeat and the sync out of the way: a send that nothing answers makes
    // the lobby not live 45 s later, and the supervisor acts 30 s after its last healthy
    // tick.
    void sendThatNothingFollowsIsNotLive()
    {
        LogCapture log;
        ChannelTimings timings;
        timings.heartbeatInterval = 10h;
        timings.syncInterval = 10h;
        Served h(timings);
        QVERIFY(h.joinLobby());
        h.advance(10s);
        h.push(QStringLiteral("start_pomo"));
        h.settle();

        h.advance(70s - 1ms);
        QVERIFY(supervisorLines(log).isEmpty());
        h.advance(1ms);
        QCOMPARE(supervisorLines(log),
                 QStringList{"Supervisor: lobby unreachable for 30s while connected, connecting again"});
        QCOMPARE(h.madeWithin(2s), 1);
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
    }

    void syncErrors_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("outcome"); // "rejoin", "nothing" or "reconnect"
        QTest::addColumn<int>("errors");      // counted after the first reply
        QTest::newRow("no lobby channel")
            << QByteArray(R"({"status":"error","response":{"reason":"unmatched topic"}})") << "rejoin" << 0;
        QTest::newRow("rate limited") << QByteArray(R"({"status":"error","response":{"reason":"rate_limited"}})")
                                      << "nothing" << 0;
        QTest::newRow("other reason") << QByteArray(R"({"status":"error","response":{"reason":"boom"}})") << "reconnect"
                                      << 1;
        QTest::newRow("ok without state") << QByteArray(R"({"status":"ok","response":{}})") << "reconnect" << 1;
        QTest::newRow("no reason") << QByteArray(R"({"status":"error"})") << "reconnect" << 1;
    }

    void syncErrors()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, outcome);
        QFETCH(int, errors);
        LogCapture log;
        Served h;
        h.syncReply = Json::parse(reply.toStdString());
        const auto transport = h.joinLobby();
        QVERIFY(transport);
        QCOMPARE(h.socket->syncWatchdog().errors, errors);
        if (outcome == "rejoin") {
            QCOMPARE(log.texts("websocket", Level::Error), QStringList{"Sync found no lobby channel"});
            QVERIFY(!h.socket->channelJoinRefs().contains(kLobby));
            QVERIFY(h.socket->hasScheduledRejoin(kLobby));
            h.advance(1s);
            QCOMPARE(transport->sentFrames("phx_join").size(), 2u);
            QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
            return;
        }
        // Two more in a row.
        for (int i = 0; i < 2; ++i) {
            h.socket->requestSnapshot();
            h.settle();
        }
        QCOMPARE(transport->sentFrames("sync").size(), 3u);
        if (outcome == "nothing") {
            QVERIFY(log.texts("websocket", Level::Error).isEmpty());
            QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
            return;
        }
        QCOMPARE(log.texts("websocket", Level::Error).filter("Sync failed"),
                 QStringList{"Sync failed three times in a row"});
        QCOMPARE(h.socket->connectionState(), ConnectionState::reconnecting(1));
        // The next connection starts counting afresh.
        h.syncReply = {{"status", "ok"}, {"response", {{"state", Json::object()}}}};
        h.advance(2s);
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
        QCOMPARE(h.socket->syncWatchdog().errors, 0);
    }

    void goodSyncBetweenErrorsStartsTheCountAgain()
    {
        Served h;
        h.syncReply = Json::parse(R"({"status":"error","response":{"reason":"boom"}})");
        QVERIFY(h.joinLobby());
        h.socket->requestSnapshot();
        h.settle();
        QCOMPARE(h.socket->syncWatchdog().errors, 2);
        h.syncReply = {{"status", "ok"}, {"response", {{"state", Json::object()}}}};
        h.socket->requestSnapshot();
        h.settle();
        QCOMPARE(h.socket->syncWatchdog().errors, 0);
        h.syncReply = Json::parse(R"({"status":"error","response":{"reason":"boom"}})");
        for (int i = 0; i < 2; ++i) {
            h.socket->requestSnapshot();
            h.settle();
        }
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
    }

    // A lobby answered only with "rate_limited" is never heard: it is rejoined at the
    // third sync firing (180 s, the first at least 150 s after the connect) and
    // reconnected at the next one.
    void silentLobbyIsRejoinedThenReconnected()
    {
        LogCapture log;
        Served h;
        h.syncReply = Json::parse(R"({"status":"error","response":{"reason":"rate_limited"}})");
        const auto transport = h.joinLobby();
        QVERIFY(transport);
        const auto silenceLines = [&log] { return log.texts("websocket", Level::Error).filter("Lobby silent"); };

        h.advance(180s - 1ms);
        QVERIFY(silenceLines().isEmpty());
        QCOMPARE(transport->sentFrames("sync").size(), 3u);
        h.advance(1ms);
        QCOMPARE(silenceLines(), QStringList{"Lobby silent, rejoining"});
        // The firing that rejoined asked for no sync of its own.
        QCOMPARE(transport->sentFrames("sync").size(), 3u);
        h.advance(1s);
        QCOMPARE(transport->sentFrames("phx_join").size(), 2u);
        // The rejoin's own sync.
        QCOMPARE(transport->sentFrames("sync").size(), 4u);

        h.advance(59s);
        QCOMPARE(silenceLines(), (QStringList{"Lobby silent, rejoining", "Lobby silent after rejoin"}));
        QCOMPARE(h.socket->connectionState(), ConnectionState::reconnecting(1));

        // Heard again on the new connection: the watchdog starts over.
        h.syncReply = {{"status", "ok"}, {"response", {{"state", Json::object()}}}};
        h.advance(2s);
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
        h.advance(30min);
        QCOMPARE(silenceLines().size(), 2);
        QCOMPARE(h.transports.count(), 2);
    }

    void pushedPresencePictureCountsAsHeard()
    {
        LogCapture log;
        Served h;
        h.syncReply = Json::parse(R"({"status":"error","response":{"reason":"rate_limited"}})");
        const auto transport = h.joinLobby();
        QVERIFY(transport);
        for (int minute = 0; minute < 10; ++minute) {
            h.advance(60s);
            transport->deliverFrame(transport->sentFrames("phx_join").back()[0], nullptr, kLobby, "presence_state",
                                    Json::object());
        }
        h.settle();
        QVERIFY(log.texts("websocket", Level::Error).isEmpty());
        QCOMPARE(transport->sentFrames("phx_join").size(), 1u);
    }

    void connectWhoseRequestCannotBeBuiltFailsAtOnce_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("empty") << QUrl();
        QTest::newRow("relative") << QUrl(QStringLiteral("socket"));
        QTest::newRow("no host") << QUrl(QStringLiteral("wss:///socket"));
    }

    void connectWhoseRequestCannotBeBuiltFailsAtOnce()
    {
        QFETCH(QUrl, url);
        LogCapture log;
        Served h;
        // The supervisor already runs: an earlier connect failed its handshake.
        h.failFirstConnect();
        QVERIFY(h.socket->isSupervising());
        QSignalSpy states(h.socket.get(), &PhoenixSocket::connectionStateChanged);

        const auto connect = h.startConnect(url);
        h.settle();
        QCOMPARE(PhoenixError::codeOf(connect.error()), Code::InvalidResponse);
        // Never shown as connecting, and nothing is left waiting for progress.
        QCOMPARE(states.count(), 0);
        QCOMPARE(h.socket->connectionState(), ConnectionState::disconnected());
        QCOMPARE(h.transports.count(), 1);
        QVERIFY(!h.socket->isSupervising());
        QVERIFY(h.processActivity.held().empty());
        h.advance(10min);
        QCOMPARE(h.transports.count(), 1);
        QVERIFY(supervisorLines(log).isEmpty());

        // A connect with a good URL starts it all again.
        h.socket->addDesiredChannel(kLobby);
        QVERIFY(h.connect());
        QVERIFY(h.socket->isSupervising());
    }

    void transportThatCannotBeMadeLeavesNoConnectingState()
    {
        PhoenixSocketHarness h;
        h.socket->setMakeTransport([](const UpgradeRequest &) { return std::shared_ptr<WebSocketTransport>(); });
        const auto connect = h.startConnect();
        h.settle();
        QCOMPARE(PhoenixError::codeOf(connect.error()), Code::ConnectionFailed);
        QCOMPARE(h.socket->connectionState(), ConnectionState::disconnected());
        QVERIFY(h.processActivity.held().empty());
    }
};

QTEST_GUILESS_MAIN(PhoenixSocketSupervisionTest)
#include "tst_PhoenixSocketSupervision.moc"
