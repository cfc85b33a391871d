// Video traffic routed to the one weakly held video observer: the join's video section in
// its place among the join's steps, the service's pushes when readable, the reset when the
// presence is set aside. Fake transport, virtual time.

#include "Networking/Channel/PhoenixSocket.h"
#include "support/PhoenixSocketHarness.h"
#include "support/RecordingObservers.h"

#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

const QString kLobby = QStringLiteral("lobby:general");

const Json kVideo = {{"enabled", true}, {"ice_servers", Json::array({{{"urls", "stun:a"}}})}};

struct Lobby : PhoenixSocketHarness {
    std::shared_ptr<FakeWebSocketTransport> transport;

    Json lastJoin() const { return transport->sentFrames("phx_join").back(); }
    void answerJoin(const Json &response)
    {
        const Json join = lastJoin();
        transport->deliverFrame(join[0], join[1], kLobby, "phx_reply", {{"status", "ok"}, {"response", response}});
        settle();
    }
    // A push of the service on the lobby's current join.
    void deliver(const QString &event, const Json &payload)
    {
        transport->deliverFrame(lastJoin()[0], nullptr, kLobby, event, payload);
        settle();
    }
    // Every kind of video traffic once, readable.
    void deliverEveryKind()
    {
        deliver("video_state", {{"user_id", 5}, {"on", true}});
        deliver("video_signal", {{"from", 5}, {"kind", "bye"}});
        deliver("video_elsewhere", {{"client", "mac"}});
    }
};

} // namespace

class PhoenixSocketVideoTest : public QObject {
    Q_OBJECT

private slots:
    // The video observer hears of a join after the session observers and before the away
    // state and the sync go out, and again after every later join.
    void joinsReachTheObserverInTheirPlace()
    {
        Lobby lobby;
        RecordingSessionObserver session;
        RecordingVideoObserver video;
        lobby.socket->observeSession(&session);
        lobby.socket->setVideoObserver(&video);
        TaskProbe<>::start(lobby.socket->setAway(true));
        QStringList atJoin;
        video.onHeard = [&](const QString &call) {
            if (call != u"join")
                return;
            atJoin << QStringLiteral("session joins %1, away %2, sync %3")
                          .arg(session.joins)
                          .arg(lobby.transport->sentFrames("set_away").size())
                          .arg(lobby.transport->sentFrames("sync").size());
        };

        lobby.transport = lobby.connectAndJoin();
        QVERIFY(lobby.transport);
        lobby.answerJoin({{"user_id", 42}, {"video", kVideo}});
        QCOMPARE(atJoin, QStringList{"session joins 1, away 0, sync 0"});
        QCOMPARE(lobby.transport->sentFrames("set_away").size(), 1u);
        QCOMPARE(lobby.transport->sentFrames("sync").size(), 1u);
        QCOMPARE(video.joins.size(), 1u);
        QCOMPARE(video.joins[0], (std::optional(VideoConfig{{{{"stun:a"}, std::nullopt, std::nullopt}}})));

        // The service errors the lobby: the presence is set aside, first for the presence
        // and session observers, then for video. The rejoin's reply offers no video.
        const std::size_t lobbiesBefore = session.lobbies.size();
        std::size_t lobbiesAtReset = 0;
        video.onHeard = [&](const QString &call) {
            if (call == u"reset")
                lobbiesAtReset = session.lobbies.size();
        };
        lobby.deliver("phx_error", Json::object());
        QCOMPARE(video.calls.last(), QStringLiteral("reset"));
        QCOMPARE(lobbiesAtReset, lobbiesBefore + 1);
        lobby.advance(1s);
        lobby.answerJoin({{"user_id", 42}, {"video", {{"enabled", "yes"}}}});
        QCOMPARE(video.calls, (QStringList{"join", "reset", "join"}));
        QCOMPARE(video.joins[1], std::nullopt);
    }

    // A malformed push reaches nobody, and the next good one still does.
    void onlyReadablePushesReachTheObserver_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("heard");
        QTest::newRow("state without id") << "video_state" << QByteArray(R"({"on":true})") << "";
        QTest::newRow("state with id beyond 2^63")
            << "video_state" << QByteArray(R"({"user_id":9223372036854775808})") << "";
        QTest::newRow("signal of unknown kind") << "video_signal" << QByteArray(R"({"from":5,"kind":"Offer"})") << "";
        QTest::newRow("signal without sender") << "video_signal" << QByteArray(R"({"kind":"bye"})") << "";
        // No member has such an id, and the session would keep it and send it back.
        QTest::newRow("signal with huge sender")
            << "video_signal"
            << "{\"from\":\"" + QByteArray(512 * 1024, '7') + "\",\"kind\":\"bye\",\"data\":7}"
            << "";
        QTest::newRow("elsewhere without client") << "video_elsewhere" << QByteArray("{}") << "elsewhere";
        QTest::newRow("unknown video event") << "video_muted" << QByteArray(R"({"user_id":5})") << "";
    }
    void onlyReadablePushesReachTheObserver()
    {
        QFETCH(QString, event);
        QFETCH(QByteArray, payload);
        QFETCH(QString, heard);
        Lobby lobby;
        RecordingVideoObserver video;
        lobby.socket->setVideoObserver(&video);
        lobby.transport = lobby.joinLobby(42);
        QVERIFY(lobby.transport);
        video.calls.clear();

        lobby.deliver(event, Json::parse(payload.toStdString()));
        QCOMPARE(video.calls, heard.isEmpty() ? QStringList() : QStringList{heard});
        lobby.deliver("video_state", {{"user_id", "u-1"}});
        QCOMPARE(video.calls.last(), QStringLiteral("state"));
        QCOMPARE(video.states.back().userId, QStringLiteral("u-1"));
        QCOMPARE(lobby.socket->connectionState(), ConnectionState::connected());
    }

    // One observer, held weakly: a later one replaces it, a destroyed one is simply gone,
    // and with none everything video is dropped without harm.
    void theObserverIsOneAndWeak()
    {
        Lobby lobby;
        auto first = std::make_unique<RecordingVideoObserver>();
        RecordingVideoObserver second;
        lobby.transport = lobby.connectAndJoin();
        QVERIFY(lobby.transport);
        lobby.answerJoin({{"video", kVideo}});
        lobby.deliverEveryKind();

        lobby.socket->setVideoObserver(first.get());
        lobby.deliverEveryKind();
        QCOMPARE(first->calls, (QStringList{"state", "signal", "elsewhere"}));
        first.reset();
        lobby.deliverEveryKind();

        lobby.socket->setVideoObserver(&second);
        lobby.deliver("video_elsewhere", Json::object());
        QCOMPARE(second.calls, QStringList{"elsewhere"});
        lobby.socket->clearVideoObserver();
        lobby.deliverEveryKind();
        lobby.deliver("phx_error", Json::object());
        lobby.advance(1s);
        lobby.answerJoin({{"video", kVideo}});
        QCOMPARE(second.calls, QStringList{"elsewhere"});
        QCOMPARE(second.elsewheres, std::vector<VideoElsewhere>{VideoElsewhere::Unknown});
    }
};

QTEST_GUILESS_MAIN(PhoenixSocketVideoTest)
#include "tst_PhoenixSocketVideo.moc"
