// The realtime client over our own WebSocket transport against a scripted Phoenix server
// on loopback. Network traffic is real; the client's timers run in virtual time.

#include "Activity/ActivityMonitor.h"
#include "Config/AppConfig.h"
#include "Networking/Channel/PhoenixSocket.h"
#include "Networking/Channel/VideoOutgoing.h"
#include "Services/InMemoryOutboxStorage.h"
#include "Services/SessionOutbox.h"
#include "support/FakeIdleTimeSource.h"
#include "support/FakePresenceTriggers.h"
#include "support/FakeSleepWakeSource.h"
#include "support/LogCapture.h"
#include "support/PhoenixTestServer.h"
#include "support/PresenceFixtures.h"
#include "support/RecordingObservers.h"
#include "support/TaskProbe.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"

#include <QTest>

#include <algorithm>

using namespace std::chrono_literals;
using Code = PhoenixError::Code;
using Json = PhoenixTestServer::Json;
using Reply = PhoenixTestServer::Reply;
using UpgradeAnswer = PhoenixTestServer::UpgradeAnswer;
using Response = PhoenixSocket::Response;

namespace {

// Runs a PhoenixSocket over real loopback connections against a scripted server and compares both
// ends: the frames the server received, and the results, states and observer calls the client
// produced. A test scripts the server's replies, starts the client's coroutines in task probes,
// polls with waitUntil for whatever crosses the network, and moves the virtual clock for timers.
// The order matters: a jump of the clock gives the server no real time, so an expected reply must
// have arrived before the clock moves past its deadline. Activity detection runs on a second
// virtual clock, so minutes without input leave the socket's timers alone.
const QString kLobby = QStringLiteral("lobby:general");

std::optional<Code> codeOf(const std::exception_ptr &error)
{
    return PhoenixError::codeOf(error);
}

// A lobby's picture of one person, whose name takes it just over the frame cap.
QByteArray pictureOverTheCap()
{
    // The name alone is 16 * 1024 * 1024 = 16777216 bytes, and the JSON around it adds the rest.
    // Join ref "1" is what the first join on a fresh socket gets, so the frame belongs to the
    // lobby's current join and its size is what sets it apart.
    return "[\"1\",null,\"lobby:general\",\"presence_state\",{\"7\":{\"metas\":[{\"name\":\""
        + QByteArray(16 * 1024 * 1024, 'n') + "\"}]}}]";
}

// Builds one presence entry with a single connection: person("Ann", "a1") gives
// {"metas":[{"phx_ref":"a1","name":"Ann","online":true}]}. The user id is not part of it; callers
// use it as the key.
Json person(const char *name, const char *ref)
{
    return {{"metas", Json::array({{{"phx_ref", ref}, {"name", name}, {"online", true}}})}};
}

// Polls in real time, so replies can arrive meanwhile. Done covers failure as well as success:
// callers check succeeded() or the error afterwards.
template <typename T>
bool finished(const TaskProbe<T> &probe)
{
    return waitUntil([&] { return probe.isDone(); });
}

// A day lies far beyond the longest jump a test makes on the socket's clock, the 30 minutes after
// a refused token, so no heartbeat comes due in between.
ChannelTimings quietHeartbeat()
{
    ChannelTimings timings;
    timings.heartbeatInterval = std::chrono::hours(24);
    return timings;
}

// A client on the real transport with virtual timers, and the server it talks to.
struct Live {
    // Declaration order matters: the socket's dependencies are built from the clock, the path
    // monitors and the activation hook, so these must be constructed before it.
    PhoenixTestServer server;
    VirtualClock clock;
    FakePathMonitors pathMonitors;
    FakeActivation activation;
    // Virtual jumps give the server no real time to answer heartbeats in; the heartbeat
    // against a real server is tested with real time.
    std::unique_ptr<PhoenixSocket> socket =
        std::make_unique<PhoenixSocket>(PhoenixSocket::Dependencies{{},
                                                                    clock.scheduler(),
                                                                    clock.nowFunction(),
                                                                    clock.repeatingScheduler(),
                                                                    pathMonitors.maker(),
                                                                    activation.hook(),
                                                                    quietHeartbeat()});

    // The lobby's sync is answered with an empty lobby unless a test says otherwise.
    Live() { server.setReply(QStringLiteral("sync"), Reply::ok({{"state", Json::object()}})); }
    // The socket goes first, while the server, the clock and the fakes it was given still exist.
    // Being declared last already ensures that; the explicit reset keeps it so if a member is
    // added below.
    ~Live() { socket.reset(); }

    // Returns without waiting, so a test can act while the connect is still under way, for example
    // by starting a second one. The token is the one connectJoinAndPush looks for in the upgrade
    // request.
    TaskProbe<> connect() { return TaskProbe<>::start(socket->connect(server.url(), QStringLiteral("secret-token"))); }

    // Returns with the lobby joined and the join frame received by the server. The sync that
    // follows a join may still be unanswered, so tests that move the clock by seconds wait for it
    // themselves.
    bool connectAndJoin()
    {
        socket->addDesiredChannel(kLobby);
        const auto connecting = connect();
        if (!finished(connecting) || !connecting.succeeded())
            return false;
        const auto join = TaskProbe<>::start(socket->joinChannel(kLobby));
        // A finished task shows the client's side; the wait shows that the server has the frame.
        // It also uses this frame up, so the next wait for phx_join in
        // droppedConnectionIsReconnectedAndRejoined gets the rejoin.
        return finished(join) && join.succeeded() && server.waitForFrame(QStringLiteral("phx_join")).has_value();
    }

    // No topic is named, and the frame goes out for the joined lobby, as the bytes compared in
    // connectJoinAndPush show. The probe is returned at once so that several pushes can wait side
    // by side.
    TaskProbe<Response> push(const QString &event, AnyCodable::Object payload = {})
    {
        return TaskProbe<Response>::start(socket->push(event, std::move(payload), std::nullopt));
    }

    // Polling can miss a state that passes quickly. It suits states that last, such as
    // reconnecting(1), which holds until the virtual clock moves.
    bool stateBecomes(ConnectionState state)
    {
        return waitUntil([&] { return socket->connectionState() == state; });
    }
};

// Reports active and away to the socket, as the menu-bar controller does: each report
// after the one before it, idle left out.
class AwayReporter : public QObject, public ActivityObserver {
public:
    // Keeps a reference, so the socket must outlive the reporter; the test declares it after the
    // Live that owns the socket.
    explicit AwayReporter(PhoenixSocket &socket)
        : m_socket(socket)
    {
    }

    void activityStateDidChange(ActivityState state) override
    {
        // The call below sends false for whatever is not Away, so letting Idle through would
        // report the user as back just when input has stopped.
        if (state == ActivityState::Idle)
            return;
        // The probe is kept so that allDone() can tell when the report has finished.
        reports.push_back(TaskProbe<>::start(m_socket.setAway(state == ActivityState::Away)));
    }
    // True for an empty list too, so it cannot show that a report was made. The test pairs it with
    // a count of the frames the server received.
    bool allDone() const
    {
        return std::all_of(reports.begin(), reports.end(), [](const TaskProbe<> &report) { return report.isDone(); });
    }

    std::vector<TaskProbe<>> reports;

private:
    PhoenixSocket &m_socket;
};

// The user's activity in its own virtual time: the minutes it takes to become away must not
// run the socket's timers, whose replies need real time to arrive from the server.
struct Activity {
    // Comes before the idle source and the monitor because both take their time from it during
    // construction.
    VirtualClock clock;
    std::shared_ptr<FakeIdleTimeSource> idle = std::make_shared<FakeIdleTimeSource>(clock.nowFunction());
    // No handle to the sleep source is kept, so the tests here move the monitor between its states
    // through idle time alone.
    ActivityMonitor monitor{ActivityMonitor::Dependencies{
        {idle}, std::make_shared<FakeSleepWakeSource>(), clock.scheduler(), clock.nowFunction()}};

    bool start()
    {
        const auto started = TaskProbe<>::start(monitor.start());
        // Zero seconds: the clock stays where it is, but the start coroutine gets its turns to run
        // before its result is read.
        pass(0);
        return started.succeeded();
    }
    // Input half-way between two readings of the idle time.
    void input()
    {
        // With a full second left to the next firing, this moves 500 ms and the input falls
        // between two readings. The pass(1) that follows then crosses the next firing, where the
        // monitor can notice it. With no timer pending, the input comes at once.
        if (const auto next = clock.nextDelay())
            clock.advance(*next / 2);
        idle->input();
    }
    // Lets `seconds` one-second firings pass.
    void pass(int seconds)
    {
        // Starts at 0, a round without a time step, so work already queued runs before the first
        // second; pass(899) therefore advances exactly 899 seconds. Single steps let the effects
        // of one firing settle before the next.
        for (int second = 0; second <= seconds; ++second) {
            if (second > 0)
                clock.advance(std::chrono::seconds(1));
            // Zero-length advances give work queued for the same instant several turns, so a chain
            // of coroutines can finish before time moves on.
            for (int round = 0; round < 4; ++round)
                clock.advance(std::chrono::milliseconds(0));
        }
    }
};

// Compact JSON of the lobby's set_away frames in order of arrival, such as {"away":true}. The
// tests compare the whole list, so an extra or repeated report shows as well as a missing one.
QStringList awayPayloads(const PhoenixTestServer &server)
{
    QStringList payloads;
    for (const auto &frame : server.frames(QStringLiteral("set_away"), kLobby))
        payloads << QString::fromStdString(frame.payload.dump());
    return payloads;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for its
// namesake. Each test builds its own Live, so references start again at "1" and the server's
// connection indices at 0.
class PhoenixSocketServerTest : public QObject {
    Q_OBJECT

private slots:
    void connectJoinAndPush()
    {
        Live live;
        QVERIFY(live.server.isListening());
        live.socket->addDesiredChannel(kLobby);
        const auto connect = live.connect();
        QVERIFY(finished(connect));
        QVERIFY(connect.succeeded());
        QCOMPARE(live.socket->connectionState(), ConnectionState::connected());

        const auto upgrades = live.server.upgradeRequests();
        QCOMPARE(upgrades.size(), 1);
        QCOMPARE(upgrades[0].path, "/socket/websocket");
        // The comparison covers the whole query, so it also shows that the token is not in the
        // URL. It travels in the header checked below.
        QCOMPARE(upgrades[0].query, "vsn=2.0.0");
        QCOMPARE(upgrades[0].header("x-app-build"), AppConfig::buildNumber().toUtf8());
        QCOMPARE(upgrades[0].header("x-auth-token"), QByteArray("secret-token"));

        const auto join = TaskProbe<>::start(live.socket->joinChannel(kLobby));
        const auto joinFrame = live.server.waitForFrame(QStringLiteral("phx_join"));
        QVERIFY(joinFrame);
        QCOMPARE(QString::fromUtf8(joinFrame->data), R"(["1","2","lobby:general","phx_join",{}])");
        QVERIFY(finished(join));

        // Scripted before the push starts, because the server answers as soon as the frame
        // arrives.
        live.server.setReply(QStringLiteral("start_pomo"), Reply::ok({{"pomo_id", 7}, {"url", "a/b"}}));
        const auto started = live.push(QStringLiteral("start_pomo"), {{"duration_seconds", 1500}});
        QVERIFY(finished(started));
        QVERIFY(started.succeeded());
        QCOMPARE(started.value()->at("pomo_id"), AnyCodable(7));
        QCOMPARE(started.value()->at("url"), AnyCodable("a/b"));
        const auto pushed = live.server.frames(QStringLiteral("start_pomo"));
        QCOMPARE(pushed.size(), 1);
        // The push repeats the lobby's join ref "1" and takes message ref "3"; the join before it
        // used "1" and "2".
        QCOMPARE(QString::fromUtf8(pushed[0].data),
                 R"(["1","3","lobby:general","start_pomo",{"duration_seconds":1500}])");

        live.server.setReply(QStringLiteral("end_pomo"), Reply::error(QStringLiteral("not_found")));
        const auto ended = live.push(QStringLiteral("end_pomo"));
        QVERIFY(finished(ended));
        // An error reply fails the push, and the service's reason comes along in the exception.
        // errorAs yields nothing for another type, hence the check before it is read.
        const auto error = ended.errorAs<PhoenixError>();
        QVERIFY(error);
        QCOMPARE(error->phoenixCode(), Code::ServerError);
        QCOMPARE(error->reason(), "not_found");
    }

    // The push has ten seconds of virtual time: still waiting at 9999 ms, failed with Timeout at
    // 10000 ms. The server then sends the answer with the old references, and a further push must
    // still get its own reply on the same connection.
    void unansweredPushTimesOutAndItsLateReplyIsDropped()
    {
        Live live;
        QVERIFY(live.connectAndJoin());
        // The join's sync has its answer before ten seconds pass on the socket's clock: the
        // same ten seconds would otherwise end the connection for the sync.
        QVERIFY(live.server.waitForFrame(QStringLiteral("sync")));
        // Seeing the sync frame on the server is not enough: its reply has yet to travel back and
        // clear the pending reference.
        QVERIFY(waitUntil([&] { return !live.socket->pendingSyncRef(); }));
        live.server.setReply(QStringLiteral("start_break"), Reply::none());
        const auto push = live.push(QStringLiteral("start_break"));
        const auto frame = live.server.waitForFrame(QStringLiteral("start_break"));
        QVERIFY(frame);

        live.clock.advance(9999ms);
        // Lets anything the jump set off run first, so that a push which ended too early would be
        // noticed by the next check.
        QCoreApplication::processEvents();
        QVERIFY(!push.isDone());
        live.clock.advance(1ms);
        QVERIFY(finished(push));
        QCOMPARE(codeOf(push.error()), Code::Timeout);

        live.server.sendFrame(frame->joinRef, frame->ref, kLobby, QStringLiteral("phx_reply"),
                              {{"status", "ok"}, {"response", Json::object()}});
        // The late reply went out before this push's answer on the same connection, so success
        // here means the client has already read past it.
        live.server.setReply(QStringLiteral("end_break"), Reply::ok({{"ok", true}}));
        const auto next = live.push(QStringLiteral("end_break"));
        QVERIFY(finished(next));
        QVERIFY(next.succeeded());
        QCOMPARE(live.socket->connectionState(), ConnectionState::connected());
        // A push that times out fails alone; a second connection would mean it had cost the client
        // its transport.
        QCOMPARE(live.server.connectionCount(), 1);
    }

    void disconnectFailsWaitingPushes()
    {
        Live live;
        QVERIFY(live.connectAndJoin());
        const auto a = live.push(QStringLiteral("start_pomo"));
        const auto b = live.push(QStringLiteral("end_pomo"));
        const auto c = live.push(QStringLiteral("set_task_outcome"));
        // With the last frame received, the pushes have left the client, so the disconnect meets
        // calls that wait for a reply and not for their send.
        QVERIFY(live.server.waitForFrame(QStringLiteral("set_task_outcome")));

        TaskProbe<>::start(live.socket->disconnect());
        QVERIFY(finished(a) && finished(b) && finished(c));
        for (const auto *push : {&a, &b, &c})
            QCOMPARE(codeOf(push->error()), Code::NotConnected);
        QVERIFY(live.server.waitForClosed(0));
        QCOMPARE(live.socket->connectionState(), ConnectionState::disconnected());
    }

    void onlyAnUnexpectedLossIsAConnectionError()
    {
        // Error lines become error reports: a sign-out or a replaced transport is no error.
        LogCapture log;
        Live live;
        // Picks error lines by their start, whatever follows in the text. It is evaluated afresh
        // at each call, so the same helper serves the check for none and the wait for one.
        const auto connectionErrors = [&] {
            QStringList found;
            for (const auto &line : log.lines())
                if (line.level == Logger::LogLevel::Error && line.text.startsWith(QLatin1String("Connection error")))
                    found << line.text;
            return found;
        };

        QVERIFY(live.connectAndJoin());
        TaskProbe<>::start(live.socket->disconnect());
        QVERIFY(live.server.waitForClosed(0));
        // The loss is logged at debug level after a chosen disconnect. Without waiting for that
        // line, the empty error list below would prove nothing, as the loss might not have been
        // logged yet.
        QVERIFY(waitUntil([&] {
            return !log.texts(QStringLiteral("websocket"), Logger::LogLevel::Debug)
                        .filter("Connection error")
                        .isEmpty();
        }));
        QCOMPARE(connectionErrors(), QStringList());

        QVERIFY(live.connectAndJoin());
        // Index 1 is this test's second connection; the first, index 0, was closed by the
        // disconnect above.
        live.server.dropConnection(1);
        QVERIFY(waitUntil([&] { return connectionErrors().size() == 1; }));
    }

    // 401 and 403 share one code, 426 has its own, and 500 stands for a refusal without special
    // meaning, reported as ConnectionFailed.
    void refusedUpgrade_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<Code>("expected");
        QTest::newRow("401") << 401 << Code::Unauthorised;
        QTest::newRow("403") << 403 << Code::Unauthorised;
        QTest::newRow("426") << 426 << Code::UpgradeRequired;
        QTest::newRow("500") << 500 << Code::ConnectionFailed;
    }

    void refusedUpgrade()
    {
        QFETCH(int, status);
        QFETCH(Code, expected);
        Live live;
        live.server.setUpgradeAnswer(UpgradeAnswer::refuse(status));
        const auto connect = live.connect();
        QVERIFY(finished(connect));
        QCOMPARE(codeOf(connect.error()), expected);
        QCOMPARE(live.socket->connectionState(), ConnectionState::disconnected());
    }

    void secondQuickConnectSupersedesTheFirst()
    {
        Live live;
        // Applies to one request. The first connect is left hanging, so it is certain to be
        // pending when the second starts, while the second gets the normal answer.
        live.server.setNextUpgradeAnswer(UpgradeAnswer::ignore());
        const auto first = live.connect();
        // Ensures that the first connect has used up the ignored answer. Without the wait the
        // second request could draw it and never finish.
        QVERIFY(live.server.waitForUpgradeRequests(1));
        const auto second = live.connect();
        QVERIFY(finished(first));
        QVERIFY(finished(second));
        QCOMPARE(codeOf(first.error()), Code::Superseded);
        QVERIFY(second.succeeded());
        QCOMPARE(live.socket->connectionState(), ConnectionState::connected());
        // Checks the server's side as well: nothing of the superseded attempt stays open beside
        // the new connection.
        QCOMPARE(live.server.openConnectionCount(), 1);
    }

    void droppedConnectionIsReconnectedAndRejoined()
    {
        LogCapture log;
        Live live;
        QVERIFY(live.connectAndJoin());
        live.server.dropConnection(0);
        QVERIFY(live.stateBecomes(ConnectionState::reconnecting(1)));

        // A reconnect says "connecting" the moment it starts.
        live.clock.advance(1999ms);
        QCoreApplication::processEvents();
        QCOMPARE(live.socket->connectionState(), ConnectionState::reconnecting(1));
        QCOMPARE(live.server.connectionCount(), 1);
        live.clock.advance(1ms);
        QVERIFY(live.stateBecomes(ConnectionState::connected()));
        const auto rejoin = live.server.waitForFrame(QStringLiteral("phx_join"));
        QVERIFY(rejoin);
        QCOMPARE(rejoin->connection, 1);
        // References run on across connections: the first join used "1" and "2", so the rejoin
        // takes "3" and "4".
        QCOMPARE(QString::fromUtf8(rejoin->data), R"(["3","4","lobby:general","phx_join",{}])");
        // The server can see the join frame before the client has finished reconnecting, so the
        // push below waits for the client's own word.
        QVERIFY(waitUntil(
            [&] { return log.texts("websocket", Logger::LogLevel::Info).contains("Reconnected successfully"); }));

        live.server.setReply(QStringLiteral("start_pomo"), Reply::ok());
        const auto push = live.push(QStringLiteral("start_pomo"));
        QVERIFY(finished(push));
        QVERIFY(push.succeeded());
    }

    // A 401 during a reconnect must end the retries, since the same token would be refused again.
    // The handler runs once and the socket stays disconnected.
    void refusedTokenDuringReconnectStopsTheLoop()
    {
        Live live;
        int unauthorised = 0;
        live.socket->setOnUnauthorised([&unauthorised]() -> QCoro::Task<> {
            ++unauthorised;
            co_return;
        });
        QVERIFY(live.connectAndJoin());
        // Set before the drop, so the reconnect meets the refusal; the connection already open is
        // not affected.
        live.server.setUpgradeAnswer(UpgradeAnswer::refuse(401));
        live.server.dropConnection(0);
        QVERIFY(live.stateBecomes(ConnectionState::reconnecting(1)));

        live.clock.advance(2s);
        QVERIFY(waitUntil([&] { return unauthorised == 1; }));
        QCOMPARE(live.socket->connectionState(), ConnectionState::disconnected());
        // A reconnect would say "connecting" the moment it started.
        live.clock.advance(30min);
        QCoreApplication::processEvents();
        QCOMPARE(live.socket->connectionState(), ConnectionState::disconnected());
        // Two requests: the first connect and the one refused reconnect. A retry within the 30
        // minutes would have made a third.
        QCOMPARE(live.server.upgradeRequests().size(), 2);
        QCOMPARE(unauthorised, 1);
    }

    void badFramesLeaveTheConnectionUsable_data()
    {
        QTest::addColumn<int>("kind"); // 0 text, 1 binary, 2 raw text frame
        QTest::addColumn<QByteArray>("bytes");

        const QByteArray big(1024 * 1024, 'x');
        // deep(2) is [[]], so the row below nests 50000 arrays in well-formed JSON. What it
        // strains is the depth a parser goes to, not its syntax checks.
        const auto deep = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
        QTest::newRow("not an array") << 0 << QByteArray(R"({"a":1})");
        QTest::newRow("four elements") << 0 << QByteArray(R"([null,null,"lobby:general","phx_reply"])");
        QTest::newRow("event not text") << 0 << QByteArray(R"([null,null,"lobby:general",1,{}])");
        QTest::newRow("binary garbage") << 1 << QByteArray("\x89PNG\r\n\x1a\n", 8);
        // The byte c3 opens a two-byte sequence and 28 cannot continue it. It has to go as a raw
        // frame, because kind 0 passes through QString::fromUtf8, which would replace the bad
        // bytes before sending.
        QTest::newRow("invalid UTF-8") << 2 << QByteArray("[null,null,\"lobby:general\",\"x\",{\"a\":\"\xc3\x28\"}]");
        QTest::newRow("1 MB payload") << 0 << "[null,null,\"lobby:general\",\"confetti\",{\"b\":\"" + big + "\"}]";
        QTest::newRow("deep nesting") << 0 << "[null,null,\"lobby:general\",\"x\",{\"a\":" + deep(50000) + "}]";
        // A lobby's picture over the frame cap: the reply the service sent behind it must
        // still arrive, or the push is sent again on every connection and never taken.
        const QByteArray overCap = pictureOverTheCap();
        QTest::newRow("over the frame cap") << 0 << overCap;
        QTest::newRow("over the frame cap, one frame") << 2 << overCap;
    }

    // The odd frame is sent between a push and its reply. As frames arrive in order, the push can
    // succeed only if the client got past the odd one on the same connection.
    void badFramesLeaveTheConnectionUsable()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, bytes);
        Live live;
        QVERIFY(live.connectAndJoin());
        // Keeps the push waiting, so that the test can send the reply by hand after the odd frame.
        live.server.setReply(QStringLiteral("start_pomo"), Reply::none());
        const auto push = live.push(QStringLiteral("start_pomo"));
        const auto frame = live.server.waitForFrame(QStringLiteral("start_pomo"));
        QVERIFY(frame);

        if (kind == 0)
            live.server.sendText(QString::fromUtf8(bytes));
        else if (kind == 1)
            live.server.sendBinary(bytes);
        else
            live.server.sendRawFrame(WebSocketFrameCodec::Opcode::Text, bytes);
        live.server.sendFrame(frame->joinRef, frame->ref, kLobby, QStringLiteral("phx_reply"),
                              {{"status", "ok"}, {"response", {{"after", true}}}});
        QVERIFY(finished(push));
        QVERIFY(push.succeeded());
        QCOMPARE(push.value()->at("after"), AnyCodable(true));
        QCOMPARE(live.socket->connectionState(), ConnectionState::connected());
        QCOMPARE(live.server.connectionCount(), 1);
    }

    // The service sends the lobby's picture right behind the join's reply, and the sync's
    // reply is as large: over the frame cap, neither can be taken. The session events
    // waiting in the outbox still reach the service, are answered and leave the queue, on
    // the one connection.
    void queuedEventsAreTakenWhileThePictureIsOverTheCap()
    {
        LogCapture log;
        Live live;
        const QString overCap = QString::fromLatin1(pictureOverTheCap());
        // The scripted join reply is switched off because the observer below answers instead,
        // which puts the large picture directly behind the reply.
        live.server.setReply(QStringLiteral("phx_join"), Reply::none(), kLobby);
        live.server.setReply(QStringLiteral("sync"), Reply::none());
        live.server.setReply(QStringLiteral("start_pomo"), Reply::ok({{"pomo", {{"id", "p-1"}}}}));
        live.server.setFrameObserver([&live, &overCap](const PhoenixTestServer::Frame &frame) {
            if (frame.event == u"phx_join") {
                live.server.sendFrame(frame.joinRef, frame.ref, kLobby, QStringLiteral("phx_reply"),
                                      {{"status", "ok"}, {"response", {{"user_id", 42}}}});
                live.server.sendText(overCap);
            } else if (frame.event == u"sync") {
                // The sync gets the oversized picture in place of a reply and so stays unanswered.
                // The socket's clock does not move in this test, so the ten-second limit on a sync
                // cannot end the connection.
                live.server.sendText(overCap);
            }
        });
        SessionOutbox outbox(
            std::make_shared<InMemoryOutboxStorage>(), [&live] { return live.socket.get(); }, 500, 60s, {},
            live.clock.scheduler());
        live.socket->observeSession(&outbox);
        const QUuid started = QUuid::createUuid();
        std::optional<QString> stored;
        outbox.setOnStartStored([&stored](const QUuid &, const QString &serverId) { stored = serverId; });
        // Queued before there is a connection, so the event has to wait in the outbox until the
        // lobby is joined.
        outbox.enqueue(SessionOutbox::Start{started, QDateTime::currentDateTimeUtc(), 1500, std::nullopt});

        QVERIFY(live.connectAndJoin());
        // The allowance is long because two frames of more than 16 MB pass through the loopback in
        // real time.
        QVERIFY(waitUntil([&] { return outbox.pending().isEmpty(); }, 30s));
        QCOMPARE(stored, std::optional<QString>("p-1"));
        // Exactly one frame: the answer reached the outbox, so the event was not sent a second
        // time.
        QCOMPARE(live.server.frameCount(QStringLiteral("start_pomo")), 1);
        QVERIFY(waitUntil(
            [&] {
                // Two drops are expected, the picture behind the join reply and the one sent for
                // the sync.
                return log.texts("websocket", Logger::LogLevel::Error)
                           .filter("Dropped frame over the size limit")
                           .size()
                    == 2;
            },
            30s));
        QCOMPARE(live.socket->connectionState(), ConnectionState::connected());
        QCOMPARE(live.server.connectionCount(), 1);
    }

    void presenceArrivesThroughTheJoinsSync()
    {
        Live live;
        QStringList journal;
        RecordingPresenceObserver friends(QStringLiteral("friends"), &journal);
        RecordingSessionObserver outbox(QStringLiteral("outbox"), &journal);
        live.socket->observeSession(&outbox);
        live.socket->observePresence(&friends);
        // Discards what registering the observers wrote, so the journal compared below starts with
        // the join.
        journal.clear();
        live.server.setReply(QStringLiteral("phx_join"), Reply::ok({{"user_id", 42}}), kLobby);
        live.server.setReply(QStringLiteral("sync"),
                             Reply::ok({{"state",
                                         {{"7", person("Ann", "a1")},
                                          {"42",
                                           {{"metas", Json::array({{{"phx_ref", "m1"}, {"name", "Me"}}})},
                                            {"privacy", {{"appear_offline", true}, {"hidden_from", Json::array()}}}}}}},
                                        {"own_pomo", {{"id", 501}, {"task_label", "Draft"}}}}));

        QVERIFY(live.connectAndJoin());
        const auto sync = live.server.waitForFrame(QStringLiteral("sync"));
        QVERIFY(sync);
        QCOMPARE(QString::fromUtf8(sync->data), R"(["1","3","lobby:general","sync",{}])");
        // The own pomo is the last call expected, so once it has arrived the journal is complete.
        QVERIFY(waitUntil([&] { return !outbox.ownPomos.empty(); }));

        // The join reply named the user; then the picture, presence observers first; then
        // the own pomo, to session observers only.
        QCOMPARE(journal, (QStringList{"friends", "outbox", "join outbox", "friends", "outbox", "own pomo outbox"}));
        QVERIFY(friends.last().hasSnapshot);
        // User 42 is the one named in the join reply, so the friends' list leaves that entry out,
        // while the session observer's lobby below has both.
        QCOMPARE(PresenceFixtures::idsOf(friends.last().friends), QStringList{"7"});
        QCOMPARE(PresenceFixtures::idsOf(outbox.lastLobby().users), (QStringList{"7", "42"}));
        QVERIFY(outbox.lastLobby().privacy && outbox.lastLobby().privacy->appearOffline);
        QCOMPARE(outbox.ownPomos.front()->pomoId, std::optional<QString>("501"));
        QVERIFY(!live.socket->pendingSyncRef());
    }

    // The sync's reply holds Ann alone and was asked for before Cyd came. Replacing the picture
    // with it would lose Cyd, so both must be there in the end.
    void diffsDuringThePendingSyncAreLaidOverItsReply()
    {
        Live live;
        // The 300 ms are real time on the server and leave a gap in which the diff overtakes the
        // reply.
        live.server.setReply(QStringLiteral("sync"),
                             Reply::ok({{"state", {{"7", person("Ann", "a1")}}}}, std::chrono::milliseconds(300)));
        QVERIFY(live.connectAndJoin());
        QVERIFY(live.server.waitForFrame(QStringLiteral("sync")));
        live.server.pushPresenceDiff(kLobby, {{"9", person("Cyd", "c1")}}, Json::object());
        QVERIFY(waitUntil([&] { return live.socket->presence().userCount() == 1; }));
        // Guards the test itself: had the reply already come, the diff would simply follow it and
        // the overlap would go untested.
        QVERIFY(live.socket->pendingSyncRef());

        QVERIFY(waitUntil([&] { return !live.socket->pendingSyncRef(); }));
        QCOMPARE(PresenceFixtures::idsOf(live.socket->presence().everyone()), (QStringList{"7", "9"}));
        QVERIFY(live.socket->presence().hasSnapshot());
    }

    void syncRepeatsEveryMinuteAndAnUnansweredOneReconnects()
    {
        LogCapture log;
        Live live;
        QVERIFY(live.connectAndJoin());
        QVERIFY(live.server.waitForFrame(QStringLiteral("sync")));
        QVERIFY(waitUntil([&] { return !live.socket->pendingSyncRef(); }));

        live.clock.advance(60s);
        QVERIFY(live.server.waitForFrame(QStringLiteral("sync")));
        QVERIFY(waitUntil([&] { return !live.socket->pendingSyncRef(); }));
        QCOMPARE(live.socket->connectionState(), ConnectionState::connected());

        // From now on the service stays silent to syncs.
        live.server.setReply(QStringLiteral("sync"), Reply::none());
        live.clock.advance(60s);
        // The sync must have gone out before the clock moves on, because its ten seconds count
        // from there: still connected at 9999 ms, reconnecting at 10000 ms.
        QVERIFY(live.server.waitForFrame(QStringLiteral("sync")));
        live.clock.advance(9999ms);
        QCoreApplication::processEvents();
        QCOMPARE(live.socket->connectionState(), ConnectionState::connected());
        live.clock.advance(1ms);
        QVERIFY(live.stateBecomes(ConnectionState::reconnecting(1)));
        QVERIFY(log.texts("websocket", Logger::LogLevel::Error).contains("Sync reply timed out"));

        // The reconnect joins again and asks again.
        live.clock.advance(2s);
        QVERIFY(live.server.waitForConnections(2));
        QVERIFY(live.server.waitForFrame(QStringLiteral("sync")));
        QCOMPARE(live.server.frames(QStringLiteral("sync")).last().connection, 1);
    }

    void awayFollowsTheUsersActivity()
    {
        const QString away = QStringLiteral(R"({"away":true})");
        const QString back = QStringLiteral(R"({"away":false})");
        Live live;
        live.server.setReply(QStringLiteral("set_away"), Reply::ok());
        QVERIFY(live.connectAndJoin());
        QVERIFY(live.server.waitForFrame(QStringLiteral("sync")));
        Activity activity;
        AwayReporter reporter(*live.socket);
        activity.monitor.addObserver(&reporter);
        QVERIFY(activity.start());
        // Three conditions, since each can hold too early: the server has the frames, the setAway
        // calls have finished, and the socket has no away report under way. The count is exact, so
        // a surplus frame fails it too.
        const auto settled = [&](int count) {
            return waitUntil([&] {
                return awayPayloads(live.server).size() == count && reporter.allDone() && !live.socket->hasAwayFlight();
            });
        };

        // Idle after five minutes tells the service nothing; away after fifteen does.
        activity.pass(899);
        QCOMPARE(activity.monitor.currentState(), ActivityState::Idle);
        QVERIFY(reporter.reports.empty());
        QVERIFY(!live.socket->hasAwayFlight());
        activity.pass(1);
        QVERIFY(settled(1));
        QCOMPARE(awayPayloads(live.server), QStringList{away});
        QVERIFY(live.socket->awaySent());

        activity.input();
        // The monitor learns of the input at its next reading, so one firing has to pass before it
        // reports active.
        activity.pass(1);
        QVERIFY(settled(2));
        QCOMPARE(awayPayloads(live.server), (QStringList{away, back}));

        // A lobby joined again while the user is away hears it again.
        activity.pass(900);
        QVERIFY(settled(3));
        const auto rejoinLobby = [&] {
            const int joins = live.server.frameCount(QStringLiteral("phx_join"));
            const QString joinRef = live.socket->channelJoinRefs().at(kLobby);
            // The error carries the lobby's current join ref; a failure frame of another join
            // would be ignored and no rejoin would follow.
            live.server.sendFrame(joinRef.toStdString(), nullptr, kLobby, QStringLiteral("phx_error"), Json::object());
            QVERIFY(waitUntil([&] { return !live.socket->channelJoinRefs().contains(kLobby); }));
            // The first rejoin is due one second after the drop. The wait above comes first
            // because the delay does not start until the client has taken in the error.
            live.clock.advance(1s);
            QVERIFY(waitUntil([&] { return live.server.frameCount(QStringLiteral("phx_join")) == joins + 1; }));
            // The join's own sync shows that its reply was taken in.
            const int syncs = live.server.frameCount(QStringLiteral("sync"));
            QVERIFY(waitUntil([&] { return live.server.frameCount(QStringLiteral("sync")) == syncs + 1; }));
        };
        rejoinLobby();
        QVERIFY(settled(4));
        QCOMPARE(awayPayloads(live.server), (QStringList{away, back, away, away}));
        // The repeated away must belong to the new join, so its join ref is compared with the one
        // the client now holds.
        QCOMPARE(
            QString::fromStdString(live.server.frames(QStringLiteral("set_away")).last().joinRef.get<std::string>()),
            live.socket->channelJoinRefs().at(kLobby));

        // Back, then joined again: not being away is what every new join starts with.
        activity.input();
        activity.pass(1);
        QVERIFY(settled(5));
        rejoinLobby();
        QVERIFY(!live.socket->awayWanted());
        // Frames reach the service in the order they were sent: whatever the join sent goes
        // before the next away.
        activity.pass(900);
        QVERIFY(settled(6));
        QCOMPARE(awayPayloads(live.server), (QStringList{away, back, away, away, back, away}));
        // The reporter is declared after the monitor's owner and so is destroyed first. Stopping
        // here ends the reports while their receiver still exists.
        activity.monitor.stop();
    }

    void videoFramesRoundTrip()
    {
        Live live;
        RecordingVideoObserver video;
        live.socket->setVideoObserver(&video);
        // The two ICE servers differ in shape: a list of URLs without credentials, and a single
        // string with both. Either way the client holds a list of URLs, with the missing
        // credentials empty.
        live.server.setReply(
            QStringLiteral("phx_join"),
            Reply::ok({{"user_id", 42},
                       {"video",
                        {{"enabled", true},
                         {"ice_servers",
                          Json::array({{{"urls", Json::array({"stun:stun.test:3478"})}},
                                       {{"urls", "turn:turn.test"}, {"username", "u"}, {"credential", "c"}}})}}}}),
            kLobby);
        live.server.setReply(QStringLiteral("video_signal"), Reply::ok());
        QVERIFY(live.connectAndJoin());
        QVERIFY(waitUntil([&] { return !video.joins.empty(); }));
        QVERIFY(video.joins.front());
        QCOMPARE(video.joins.front()->iceServers,
                 (std::vector<VideoIceServer>{{{"stun:stun.test:3478"}, std::nullopt, std::nullopt},
                                              {{"turn:turn.test"}, QStringLiteral("u"), QStringLiteral("c")}}));

        // Out: an offer to member 12, who is named by number on the wire.
        const VideoDescription offer{VideoDescription::Kind::Offer, QStringLiteral("v=0\r\no=- 1 1 IN IP4 127.0.0.1")};
        const VideoOutgoing out = VideoOutgoing::signal(QStringLiteral("12"), {VideoSignalBody::Offer{offer}});
        const auto sent = live.push(out.event(), out.payload());
        QVERIFY(finished(sent));
        QVERIFY(sent.succeeded());
        const auto frames = live.server.frames(QStringLiteral("video_signal"), kLobby);
        QCOMPARE(frames.size(), 1);
        // The raw literal holds the backslashes as dump() writes them: the line break inside the
        // SDP travels as the escaped text \r\n.
        QCOMPARE(QString::fromStdString(frames[0].payload.dump()),
                 QStringLiteral(
                     R"({"data":{"sdp":"v=0\r\no=- 1 1 IN IP4 127.0.0.1","type":"offer"},"kind":"offer","to":12})"));

        // In: the answer and a candidate from member 12, then its camera state; a frame of
        // an earlier join and one that names no sender are dropped on the way.
        const Json joinRef = live.socket->channelJoinRefs().at(kLobby).toStdString();
        // Join ref "0" is not the current join's. User 13 appears nowhere else, so if this frame
        // got through it would show up as an extra state.
        live.server.sendFrame("0", nullptr, kLobby, QStringLiteral("video_state"), {{"user_id", 13}, {"on", true}});
        live.server.sendFrame(joinRef, nullptr, kLobby, QStringLiteral("video_signal"),
                              {{"from", 12}, {"kind", "answer"}, {"data", {{"type", "answer"}, {"sdp", "v=0"}}}});
        live.server.push(kLobby, QStringLiteral("video_signal"), {{"kind", "ice"}, {"data", Json::object()}});
        // The sender is text here and a number in the answer above; both must come out as "12".
        live.server.push(
            kLobby, QStringLiteral("video_signal"),
            {{"from", "12"}, {"kind", "ice"}, {"data", {{"candidate", "candidate:1"}, {"sdpMLineIndex", 0}}}});
        live.server.push(kLobby, QStringLiteral("video_state"), {{"user_id", 12}, {"on", true}, {"public", false}});
        live.server.push(kLobby, QStringLiteral("video_elsewhere"), {{"client", "web"}});
        // Five calls: the join and four of the six frames. The two dropped ones were sent ahead of
        // the last accepted frame, so had they been taken they would stand in the list.
        QVERIFY(waitUntil([&] { return video.calls.size() == 5; }));
        QCOMPARE(video.calls, (QStringList{"join", "signal", "signal", "state", "elsewhere"}));
        const VideoIncomingSignal &answer = video.incoming[0];
        QCOMPARE(answer.from, QStringLiteral("12"));
        QCOMPARE(answer.kind, VideoSignalKind::Answer);
        const AnyCodable answerData(answer.data);
        QCOMPARE(VideoDescription::read(&answerData),
                 std::optional(VideoDescription{VideoDescription::Kind::Answer, QStringLiteral("v=0")}));
        const AnyCodable candidateData(video.incoming[1].data);
        // The frame has no sdpMid, which stays empty, while line index 0 is a real value and must
        // not be read as missing.
        QCOMPARE(VideoCandidate::read(&candidateData),
                 std::optional(VideoCandidate{QStringLiteral("candidate:1"), std::nullopt, 0}));
        QCOMPARE(video.states[0].userId, QStringLiteral("12"));
        QVERIFY(video.states[0].isOn && !video.states[0].isPublic);
        QCOMPARE(video.elsewheres, std::vector<VideoElsewhere>{VideoElsewhere::Browser});
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop the sockets need without
// a display. The include after it is required because the Q_OBJECT class is defined in a source
// file.
QTEST_GUILESS_MAIN(PhoenixSocketServerTest)
#include "tst_PhoenixSocketServer.moc"
