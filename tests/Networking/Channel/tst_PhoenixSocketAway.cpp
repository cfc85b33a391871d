// The away state on the lobby: one flight at a time, the wish re-sent after every join,
// retried by the minute timer, forgotten at sign-out. Fake transport, virtual time.

#include "Networking/Channel/PhoenixSocket.h"
#include "support/LogCapture.h"
#include "support/PhoenixSocketHarness.h"
#include "support/RecordingObservers.h"

#include <QTest>

using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

const QString kLobby = QStringLiteral("lobby:general");

struct Lobby : PhoenixSocketHarness {
    std::shared_ptr<FakeWebSocketTransport> transport;

    bool start()
    {
        transport = joinLobby(42);
        return bool(transport);
    }
    std::vector<Json> awayFrames() const { return transport->sentFrames("set_away"); }
    // The "away" values of every "set_away" sent so far.
    QStringList awayValues() const
    {
        QStringList values;
        for (const Json &frame : awayFrames())
            values.append(dump(frame[4]));
        return values;
    }
    void answer(const Json &frame, const char *status = "ok")
    {
        transport->deliverFrame(frame[0], frame[1], kLobby, "phx_reply",
                                {{"status", status}, {"response", Json::object()}});
        settle();
    }
    void answerLastAway(const char *status = "ok") { answer(awayFrames().back(), status); }
    // The service errors the lobby; the rejoin goes out after 1 s and is answered ok.
    void rejoin()
    {
        const Json join = transport->sentFrames("phx_join").back();
        transport->deliverFrame(join[0], nullptr, kLobby, "phx_error", Json::object());
        advance(1s);
        answer(transport->sentFrames("phx_join").back());
    }
    TaskProbe<> setAway(bool away)
    {
        auto probe = TaskProbe<>::start(socket->setAway(away));
        settle();
        return probe;
    }
};

const QString kTrue = QStringLiteral(R"({"away":true})");
const QString kFalse = QStringLiteral(R"({"away":false})");

} // namespace

class PhoenixSocketAwayTest : public QObject {
    Q_OBJECT

private slots:
    void nothingIsSentWithoutADifferenceOrALobby()
    {
        Lobby lobby;
        // Not being away is what a fresh socket already told.
        QVERIFY(lobby.setAway(false).succeeded());

        // Before the join the wish is only kept; the join's "ok" sends it.
        QVERIFY(lobby.setAway(true).succeeded());
        lobby.socket->addDesiredChannel(kLobby);
        lobby.transport = lobby.connectAndJoin();
        QVERIFY(lobby.transport);
        QVERIFY(lobby.awayFrames().empty());
        lobby.answer(lobby.transport->sentFrames("phx_join").back());
        QCOMPARE(lobby.awayValues(), QStringList{kTrue});
        QCOMPARE(dump(lobby.awayFrames().back()[0]), dump(lobby.transport->sentFrames("phx_join").back()[0]));
        lobby.answerLastAway();
        QVERIFY(lobby.socket->awaySent());
        QVERIFY(!lobby.socket->hasAwayFlight());

        // The same wish again sends nothing.
        QVERIFY(lobby.setAway(true).succeeded());
        QCOMPARE(lobby.awayFrames().size(), 1u);
    }

    void wishChangedWhileAPushIsOutGoesNextInTheSameFlight()
    {
        Lobby lobby;
        QVERIFY(lobby.start());
        const auto first = lobby.setAway(true);
        const auto second = lobby.setAway(false);
        QCOMPARE(lobby.awayValues(), QStringList{kTrue});
        QVERIFY(!first.isDone());
        QVERIFY(!second.isDone());

        lobby.answerLastAway();
        QCOMPARE(lobby.awayValues(), (QStringList{kTrue, kFalse}));
        QVERIFY(!first.isDone());
        lobby.answerLastAway();
        QVERIFY(first.succeeded());
        QVERIFY(second.succeeded());
        QVERIFY(!lobby.socket->awaySent());
        QCOMPARE(lobby.awayFrames().size(), 2u);
    }

    // Every join makes the service forget: being away is told again, not being away is not.
    void joinResendsOnlyAWishToBeAway()
    {
        Lobby lobby;
        QVERIFY(lobby.start());
        lobby.setAway(true);
        lobby.answerLastAway();
        lobby.rejoin();
        QCOMPARE(lobby.awayValues(), (QStringList{kTrue, kTrue}));
        lobby.answerLastAway();

        lobby.setAway(false);
        lobby.answerLastAway();
        lobby.rejoin();
        QCOMPARE(lobby.awayValues(), (QStringList{kTrue, kTrue, kFalse}));
        QVERIFY(!lobby.socket->hasAwayFlight());
    }

    void acknowledgementOfAnEarlierJoinIsNotRecorded()
    {
        Lobby lobby;
        QVERIFY(lobby.start());
        const auto wish = lobby.setAway(true);
        const Json onOldJoin = lobby.awayFrames().back();
        lobby.rejoin();
        // The new join's own flight pushed the wish again.
        QCOMPARE(lobby.awayValues(), (QStringList{kTrue, kTrue}));
        QVERIFY(lobby.socket->hasAwayFlight());

        // The old join's reply is not routed to the new join, and records nothing.
        lobby.answer(onOldJoin);
        QVERIFY(!lobby.socket->awaySent());
        lobby.answerLastAway();
        QVERIFY(lobby.socket->awaySent());
        QVERIFY(!lobby.socket->hasAwayFlight());
        lobby.advance(11s);
        QVERIFY(wish.succeeded());
        QCOMPARE(lobby.awayFrames().size(), 2u);
    }

    void failedPushIsLoggedAndRetriedByTheMinuteTimer_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("no reply") << false;
        QTest::newRow("refused") << true;
    }
    void failedPushIsLoggedAndRetriedByTheMinuteTimer()
    {
        QFETCH(bool, refused);
        LogCapture log;
        Lobby lobby;
        QVERIFY(lobby.start());
        const auto sync = lobby.transport->sentFrames("sync").back();
        lobby.transport->deliverFrame(sync[0], sync[1], kLobby, "phx_reply",
                                      {{"status", "ok"}, {"response", {{"state", Json::object()}}}});
        const auto wish = lobby.setAway(true);
        if (refused)
            lobby.answerLastAway("error");
        else
            lobby.advance(PhoenixSocket::kReplyTimeout);
        QVERIFY(wish.succeeded());
        QVERIFY(!lobby.socket->awaySent());
        QVERIFY(!lobby.socket->hasAwayFlight());
        QCOMPARE(log.texts("socket", Logger::LogLevel::Warning), QStringList{"<private> not sent: <private>"});

        // The minute timer pushes the wish again; here the sync answers so the watchdog
        // stays calm.
        const std::size_t before = lobby.awayFrames().size();
        lobby.advance(60s - (refused ? 0s : PhoenixSocket::kReplyTimeout) - 1ms);
        QCOMPARE(lobby.awayFrames().size(), before);
        lobby.advance(1ms);
        QCOMPARE(lobby.awayFrames().size(), before + 1);
        lobby.answerLastAway();
        QVERIFY(lobby.socket->awaySent());
    }

    void signOutForgetsTheWishAndThePeople()
    {
        Lobby lobby;
        RecordingPresenceObserver presence;
        RecordingSessionObserver session;
        lobby.socket->observePresence(&presence);
        lobby.socket->observeSession(&session);
        QVERIFY(lobby.start());
        const auto wish = lobby.setAway(true);
        QVERIFY(lobby.socket->hasAwayFlight());
        QCOMPARE(lobby.socket->presence().lobby().currentUserId, std::optional<QString>("42"));

        TaskProbe<>::start(lobby.socket->disconnect());
        lobby.settle();
        lobby.socket->forgetPresence();
        lobby.settle();
        QVERIFY(!lobby.socket->awayWanted());
        QVERIFY(!lobby.socket->awaySent());
        QVERIFY(!lobby.socket->hasAwayFlight());
        QVERIFY(wish.isDone());
        QVERIFY(presence.last().friends.isEmpty());
        QCOMPARE(session.lastLobby().currentUserId, std::nullopt);

        // The next sign-in tells nothing until the user is away again.
        const auto next = lobby.joinLobby(7);
        QVERIFY(next);
        QVERIFY(next->sentFrames("set_away").empty());
    }
};

QTEST_GUILESS_MAIN(PhoenixSocketAwayTest)
#include "tst_PhoenixSocketAway.moc"
