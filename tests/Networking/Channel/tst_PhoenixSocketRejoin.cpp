// A channel the service errors, closes or refuses is dropped and joined again on the same
// connection after a growing delay; frames of older joins change nothing. Fake transport,
// virtual time.

#include "Networking/Channel/PhoenixSocket.h"
#include "support/LogCapture.h"
#include "support/PhoenixSocketHarness.h"
#include "support/RecordingObservers.h"

#include <QTest>

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Level = Logger::LogLevel;

namespace {

const QString kLobby = QStringLiteral("lobby:general");

// A socket in a joined lobby whose join the test answers itself.
struct Lobby : PhoenixSocketHarness {
    std::shared_ptr<FakeWebSocketTransport> transport;

    explicit Lobby(ChannelTimings timings = {})
        : PhoenixSocketHarness(timings)
    {
    }

    bool start()
    {
        transport = joinLobby();
        return bool(transport);
    }
    std::size_t joinCount() const { return transport->sentFrames("phx_join").size(); }
    Json lastJoin() const { return transport->sentFrames("phx_join").back(); }

    void answerJoin(const Json &status, const Json &response = Json::object())
    {
        const Json join = lastJoin();
        transport->deliverFrame(join[0], join[1], kLobby, "phx_reply", {{"status", status}, {"response", response}});
        settle();
    }
    void refuseJoin() { answerJoin("error", {{"reason", "overloaded"}}); }
    // A failure frame of the lobby's current join.
    void fail(const QString &event)
    {
        transport->deliverFrame(lastJoin()[0], nullptr, kLobby, event, Json::object());
        settle();
    }
    // Whether the next join goes out exactly `delay` from now.
    bool nextJoinAfter(std::chrono::milliseconds delay)
    {
        const std::size_t before = joinCount();
        advance(delay - 1ms);
        if (joinCount() != before)
            return false;
        advance(1ms);
        return joinCount() == before + 1;
    }
};

} // namespace

class PhoenixSocketRejoinTest : public QObject {
    Q_OBJECT

private slots:
    void failedChannelIsRejoinedAfterGrowingDelays()
    {
        LogCapture log;
        // Kept from reconnecting a lobby refused for this long; that escalation has tests
        // of its own.
        ChannelTimings timings;
        timings.unreachableLimit = 1h;
        Lobby lobby(timings);
        QVERIFY(lobby.start());
        lobby.fail("phx_error");
        QCOMPARE(log.texts("websocket", Level::Error), QStringList{"Channel lobby:general received phx_error"});
        QVERIFY(!lobby.socket->joinedChannels().contains(kLobby));
        QVERIFY(!lobby.socket->channelJoinRefs().contains(kLobby));
        QVERIFY(lobby.socket->hasScheduledRejoin(kLobby));

        // Four refusals in a row after the first rejoin, then the wait stays at 10 s.
        for (const auto delay : {1s, 2s, 5s, 10s, 10s}) {
            QVERIFY2(lobby.nextJoinAfter(delay), qPrintable(QString::number(delay.count())));
            QVERIFY(!lobby.socket->hasScheduledRejoin(kLobby));
            lobby.refuseJoin();
        }
        QCOMPARE(log.texts("websocket", Level::Error).filter("Join lobby:general refused: <private>").size(), 5);

        // Every rejoin went out with fresh references.
        QCOMPARE(dump(lobby.lastJoin()), R"(["12","13","lobby:general","phx_join",{}])");

        // An ok reply ends the cycle; the next failure starts again at 1 s.
        QVERIFY(lobby.nextJoinAfter(10s));
        lobby.answerJoin("ok");
        QCOMPARE(lobby.socket->rejoinAttempts(kLobby), 0);
        QVERIFY(lobby.socket->joinedChannels().contains(kLobby));
        lobby.fail("phx_close");
        QVERIFY(lobby.nextJoinAfter(1s));
        QCOMPARE(lobby.socket->connectionState(), ConnectionState::connected());
        QCOMPARE(lobby.transports.count(), 1);
    }

    void failureOfTheRejoinsOwnJoinWaitsLonger()
    {
        Lobby lobby;
        QVERIFY(lobby.start());
        lobby.fail("phx_close");
        QVERIFY(lobby.nextJoinAfter(1s));
        // No ok reply yet: the next wait grows.
        lobby.fail("phx_error");
        QVERIFY(lobby.nextJoinAfter(2s));
    }

    void framesOfOtherJoinsChangeNothing_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QByteArray>("joinRef"); // JSON; the lobby's current join is "3"
        QTest::newRow("close of an earlier join") << "phx_close" << kLobby << QByteArray(R"("1")");
        QTest::newRow("error of an earlier join") << "phx_error" << kLobby << QByteArray(R"("1")");
        QTest::newRow("error without join ref") << "phx_error" << kLobby << QByteArray("null");
        QTest::newRow("close of a topic not joined") << "phx_close"
                                                     << "room:1" << QByteArray(R"("3")");
        QTest::newRow("refusal of an earlier join") << "phx_reply" << kLobby << QByteArray(R"("1")");
    }

    void framesOfOtherJoinsChangeNothing()
    {
        QFETCH(QString, event);
        QFETCH(QString, topic);
        QFETCH(QByteArray, joinRef);
        LogCapture log;
        Lobby lobby;
        lobby.transport = lobby.connectAndJoin();
        QVERIFY(lobby.transport);
        // The lobby is joined a second time; the first join's reply is still awaited.
        TaskProbe<>::start(lobby.socket->joinChannel(kLobby));
        lobby.settle();
        QCOMPARE(lobby.socket->channelJoinRefs().at(kLobby), "3");
        const Json ref = event == "phx_reply" ? Json("2") : Json(nullptr);
        lobby.transport->deliverFrame(Json::parse(joinRef.toStdString()), ref, topic, event,
                                      {{"status", "error"}, {"response", {{"reason", "old"}}}});
        lobby.advance(1min);
        QCOMPARE(lobby.socket->channelJoinRefs().at(kLobby), "3");
        QVERIFY(!lobby.socket->hasScheduledRejoin(kLobby));
        QCOMPARE(lobby.joinCount(), 2u);
        QVERIFY(log.texts("websocket", Level::Error).isEmpty());
    }

    // While the lobby waits for its rejoin it has no join, so a late failure of the old one
    // cannot push the rejoin further out.
    void lateFailureOfTheDroppedJoinIsIgnored()
    {
        Lobby lobby;
        QVERIFY(lobby.start());
        const Json dropped = lobby.lastJoin();
        lobby.fail("phx_error");
        lobby.advance(500ms);
        lobby.transport->deliverFrame(dropped[0], nullptr, kLobby, "phx_close", Json::object());
        QVERIFY(lobby.nextJoinAfter(500ms));
    }

    // The dropped join's sync would answer for a join that is gone; the new join asks for
    // its own.
    void rejoinGetsItsOwnPresencePicture()
    {
        Lobby lobby;
        RecordingPresenceObserver presence;
        RecordingSessionObserver session;
        lobby.socket->observePresence(&presence);
        lobby.socket->observeSession(&session);
        QVERIFY(lobby.start());
        const Json firstSync = lobby.transport->sentFrames("sync").back();
        QVERIFY(lobby.socket->pendingSyncRef());

        lobby.fail("phx_error");
        QVERIFY(!lobby.socket->pendingSyncRef());
        QVERIFY(!presence.last().hasSnapshot);
        // The old sync's reply arrives late and is nobody's.
        lobby.transport->deliverFrame(firstSync[0], firstSync[1], kLobby, "phx_reply",
                                      {{"status", "ok"}, {"response", {{"state", Json::object()}}}});
        lobby.settle();
        QVERIFY(!lobby.socket->presence().hasSnapshot());

        QVERIFY(lobby.nextJoinAfter(1s));
        lobby.answerJoin("ok");
        QCOMPARE(session.joins, 2);
        const Json sync = lobby.transport->sentFrames("sync").back();
        QCOMPARE(dump(sync[0]), dump(lobby.lastJoin()[0]));
        lobby.transport->deliverFrame(sync[0], sync[1], kLobby, "phx_reply",
                                      {{"status", "ok"}, {"response", {{"state", Json::object()}}}});
        lobby.settle();
        QVERIFY(lobby.socket->presence().hasSnapshot());
        QCOMPARE(lobby.socket->connectionState(), ConnectionState::connected());
    }

    void rejoinThatCannotBeSentIsRetried()
    {
        LogCapture log;
        Lobby lobby;
        QVERIFY(lobby.start());
        lobby.fail("phx_error");
        lobby.advance(1s - 1ms);
        lobby.transport->failNextSend(TransportError(TransportError::Code::SendFailed, QStringLiteral("broken pipe")));
        lobby.advance(1ms);
        QCOMPARE(log.texts("websocket", Level::Error).filter("Rejoin "),
                 QStringList{"Rejoin lobby:general failed: <private>"});
        QVERIFY(!lobby.socket->joinedChannels().contains(kLobby));
        QVERIFY(lobby.socket->hasScheduledRejoin(kLobby));
        QVERIFY(lobby.nextJoinAfter(2s));
        QVERIFY(lobby.socket->joinedChannels().contains(kLobby));
    }

    // A lost connection ends every waiting rejoin; the reconnect joins once, afresh.
    void lostConnectionEndsAWaitingRejoin()
    {
        Lobby lobby;
        QVERIFY(lobby.start());
        lobby.fail("phx_error");
        lobby.transport->failReceive(TransportError(TransportError::Code::Closed, QStringLiteral("gone")));
        lobby.settle();
        QVERIFY(!lobby.socket->hasScheduledRejoin(kLobby));
        QCOMPARE(lobby.socket->rejoinAttempts(kLobby), 0);
        lobby.advance(2s);
        QCOMPARE(lobby.transports.count(), 2);
        QCOMPARE(lobby.transports.last()->sentFrames("phx_join").size(), 1u);
        lobby.advance(20s);
        QCOMPARE(lobby.transports.last()->sentFrames("phx_join").size(), 1u);
        QCOMPARE(lobby.joinCount(), 1u);
    }

    void disconnectEndsAWaitingRejoin()
    {
        Lobby lobby;
        QVERIFY(lobby.start());
        lobby.fail("phx_close");
        TaskProbe<>::start(lobby.socket->disconnect());
        lobby.advance(1min);
        QVERIFY(!lobby.socket->hasScheduledRejoin(kLobby));
        QCOMPARE(lobby.joinCount(), 1u);
        QCOMPARE(lobby.socket->connectionState(), ConnectionState::disconnected());
    }
};

QTEST_GUILESS_MAIN(PhoenixSocketRejoinTest)
#include "tst_PhoenixSocketRejoin.moc"
