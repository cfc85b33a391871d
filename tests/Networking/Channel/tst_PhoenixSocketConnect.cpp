// The connect request, the handshake and the connection lifecycle of the realtime client,
// against fake transports in virtual time.

#include "Config/AppConfig.h"
#include "Platform/Signposts.h"
#include "Networking/Channel/PhoenixSocket.h"
#include "support/LogCapture.h"
#include "support/PhoenixSocketHarness.h"
#include "support/RecordingObservers.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace std::chrono_literals;
using Code = PhoenixError::Code;
using Json = nlohmann::json;

namespace {

// An empty optional never equals a Code, so comparing this result with an expected code also fails
// when no error was thrown.
std::optional<Code> codeOf(const std::exception_ptr &error)
{
    return PhoenixError::codeOf(error);
}

// The recorder is shared by the whole process, so an interval that an earlier test left open would
// be found here too. The tests rely on init() having emptied it.
bool hasOpenConnectInterval()
{
    return SignpostRecorder::shared().openIntervals().contains(
        QPair<QString, QString>(QStringLiteral("websocket"), QStringLiteral("socket-connect")));
}

} // namespace

// Tests of connectRequest and loggableURL call static functions and need no transport. The
// lifecycle tests each build their own harness, prepare the next transport if it should misbehave,
// start a connect, then let queued work run with settle() or move virtual time with advance().
// Nothing waits on the real clock, so timeouts can be checked to the millisecond.
class PhoenixSocketConnectTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so open
    // intervals cannot leak from one row into the next.
    void init() { SignpostRecorder::shared().clear(); }

    void connectRequestPathAndQuery_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");

        QTest::newRow("socket path gains websocket") << "wss://service.test/socket"
                                                     << "wss://service.test/socket/websocket?vsn=2.0.0";
        QTest::newRow("websocket path kept") << "wss://service.test/socket/websocket"
                                             << "wss://service.test/socket/websocket?vsn=2.0.0";
        // The slash already there is reused: the result has /socket/websocket, not a double slash.
        QTest::newRow("trailing slash") << "wss://service.test/socket/"
                                        << "wss://service.test/socket/websocket?vsn=2.0.0";
        QTest::newRow("no path") << "ws://127.0.0.1:4000"
                                 << "ws://127.0.0.1:4000/websocket?vsn=2.0.0";
        // The caller's whole query is thrown away, not merged. Its vsn=1.0.0 must not survive
        // beside vsn=2.0.0, and a token in the URL must not reach the server that way.
        QTest::newRow("query replaced") << "wss://service.test/socket?token=abc&vsn=1.0.0"
                                        << "wss://service.test/socket/websocket?vsn=2.0.0";
        // The check is on a whole path segment. The path /mywebsocket ends in the same letters but
        // is a different segment, so /websocket is still appended.
        QTest::newRow("lookalike suffix") << "wss://service.test/mywebsocket"
                                          << "wss://service.test/mywebsocket/websocket?vsn=2.0.0";
    }

    void connectRequestPathAndQuery()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        const UpgradeRequest request = PhoenixSocket::connectRequest(QUrl(url), QStringLiteral("t"));
        QCOMPARE(request.url.toString(), expected);
        // Counts the parsed items, so a leftover or doubled parameter is caught apart from the
        // exact text. The token passed above must not add one either, as it travels in a header.
        QCOMPARE(QUrlQuery(request.url).queryItems().size(), 1);
    }

    void connectRequestHeaders()
    {
        const QUrl url(QStringLiteral("wss://service.test/socket"));
        const UpgradeRequest withToken = PhoenixSocket::connectRequest(url, QStringLiteral("secret-token"));
        QCOMPARE(withToken.timeout, 60s);
        // The exact count guards against additional headers slipping in: the build number and the
        // token, nothing more.
        QCOMPARE(withToken.headers.size(), 2);
        QCOMPARE(withToken.header("x-app-build"), AppConfig::buildNumber().toUtf8());
        QCOMPARE(withToken.header("x-auth-token"), QByteArray("secret-token"));

        const UpgradeRequest withoutToken = PhoenixSocket::connectRequest(url, std::nullopt);
        QCOMPARE(withoutToken.headers.size(), 1);
        QCOMPARE(withoutToken.header("x-app-build"), AppConfig::buildNumber().toUtf8());
        // Without a token the header is left out altogether. It is not sent with an empty value.
        QVERIFY(!withoutToken.header("x-auth-token"));
    }

    void connectRequestRefusesUnusableURL_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("empty") << QUrl();
        QTest::newRow("relative") << QUrl(QStringLiteral("/socket"));
        // The scheme and path are fine here; the authority between the slashes is empty, so there
        // is nothing to connect to.
        QTest::newRow("no host") << QUrl(QStringLiteral("ws:///socket"));
        // The space in the host makes QUrl reject the whole URL.
        QTest::newRow("invalid") << QUrl(QStringLiteral("ws://exa mple.test/socket"));
    }

    void connectRequestRefusesUnusableURL()
    {
        QFETCH(QUrl, url);
        LogCapture log;
        try {
            PhoenixSocket::connectRequest(url, std::nullopt);
            // Reached only if no exception was thrown. QFAIL records the failure and returns, so
            // the log check below is not run.
            QFAIL("a request was built");
        } catch (const PhoenixError &error) {
            QCOMPARE(error.phoenixCode(), Code::InvalidResponse);
        }
        // Compares the whole list, so the failure must be logged exactly once at this level, and
        // the text does not include the URL.
        QCOMPARE(log.texts("websocket", Logger::LogLevel::Error), QStringList{"Failed to construct WebSocket URL"});
    }

    void loggableURLDropsQueryAndPassword_data()
    {
        QTest::addColumn<std::optional<QUrl>>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << std::optional<QUrl>() << QString();
        QTest::newRow("query") << std::optional(QUrl(QStringLiteral("wss://h.test/socket/websocket?vsn=2.0.0&token=x")))
                               << "wss://h.test/socket/websocket";
        // Only the password and the query go; the user name u stays in the logged text.
        QTest::newRow("password") << std::optional(QUrl(QStringLiteral("wss://u:pw@h.test/socket?a=b")))
                                  << "wss://u@h.test/socket";
    }

    void loggableURLDropsQueryAndPassword()
    {
        QFETCH(std::optional<QUrl>, url);
        QFETCH(QString, expected);
        QCOMPARE(PhoenixSocket::loggableURL(url), expected);
    }

    void connectOpensAndProvesTheTransport()
    {
        LogCapture log(true, true);
        PhoenixSocketHarness h;
        QSignalSpy states(h.socket.get(), &PhoenixSocket::connectionStateChanged);

        const auto connect = h.startConnect();
        // These checks come before settle() on purpose. Starting the connect must by itself reach
        // the connecting state, create and resume one transport and send the ping; only the pong
        // is still missing.
        QCOMPARE(h.socket->connectionState(), ConnectionState::connecting());
        QCOMPARE(h.transports.count(), 1);
        const auto transport = h.transports.last();
        QCOMPARE(transport->resumeCount(), 1);
        QCOMPARE(transport->pingCount(), 1);
        QCOMPARE(transport->request().url.toString(), "wss://service.test/socket/websocket?vsn=2.0.0");
        QVERIFY(hasOpenConnectInterval());

        // Lets the pong be handled. The socket counts as connected only after that answer, since a
        // resumed transport alone proves nothing about the server.
        h.settle();
        QVERIFY(connect.succeeded());
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
        QVERIFY(transport->hasPendingReceive());
        // One signal for connecting and one for connected. Index 1 is the second signal and index
        // 0 its first argument.
        QCOMPARE(states.count(), 2);
        QCOMPARE(states.at(1).at(0).value<ConnectionState>(), ConnectionState::connected());

        const QStringList info = log.texts("websocket", Logger::LogLevel::Info);
        QVERIFY(info.contains("Connecting to: wss://service.test/socket/websocket"));
        QVERIFY(info.contains("WebSocket connected successfully"));
        // Searches the captured lines of all levels and categories, as the token or the query
        // could leak from somewhere other than the connect message.
        for (const auto &line : log.lines())
            QVERIFY2(!line.text.contains("secret-token") && !line.text.contains("vsn"), qPrintable(line.text));
        // State transitions are logged as warnings. Comparing the filtered list in full fixes
        // their order and rules out a repeated or intermediate transition.
        QCOMPARE(log.texts("websocket", Logger::LogLevel::Warning).filter("State "),
                 (QStringList{"State disconnected -> connecting", "State connecting -> connected"}));
        // Open until the lobby join is answered.
        QVERIFY(hasOpenConnectInterval());
    }

    void connectWithUnbuildableURLFailsAtOnce()
    {
        PhoenixSocketHarness h;
        const auto connect = h.startConnect(QUrl(QStringLiteral("/relative")));
        h.settle();
        QCOMPARE(codeOf(connect.error()), Code::InvalidResponse);
        QCOMPARE(h.socket->connectionState(), ConnectionState::disconnected());
        // The URL is refused before a transport is asked for, so there is nothing to cancel and
        // the state ends where it began.
        QCOMPARE(h.transports.count(), 0);
    }

    void handshakeFailureIsMappedByUpgradeStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<Code>("expected");
        // Repeating the attempt cannot cure a refused token or an outdated client, so 401, 403 and
        // 426 stop the supervisor. A 500 or a missing response may pass, and leaves it running.
        QTest::addColumn<bool>("stopsSupervisor");
        QTest::newRow("401") << 401 << Code::Unauthorised << true;
        QTest::newRow("403") << 403 << Code::Unauthorised << true;
        QTest::newRow("426") << 426 << Code::UpgradeRequired << true;
        QTest::newRow("500") << 500 << Code::ConnectionFailed << false;
        // Status 0 is this table's own marker for no HTTP answer at all. The test then makes the
        // ping fail instead of refusing the upgrade.
        QTest::newRow("no response") << 0 << Code::ConnectionFailed << false;
    }

    void handshakeFailureIsMappedByUpgradeStatus()
    {
        QFETCH(int, status);
        QFETCH(Code, expected);
        QFETCH(bool, stopsSupervisor);
        LogCapture log;
        PhoenixSocketHarness h;
        // Must come before startConnect(), which creates the transport. The status is captured by
        // value because the setup runs later, when that transport is made.
        h.transports.configureNext([status](FakeWebSocketTransport &t) {
            if (status)
                t.refuseUpgrade(status);
            else
                t.pongMode = FakeWebSocketTransport::PongMode::Fail;
        });

        const auto connect = h.startConnect();
        h.settle();
        QCOMPARE(codeOf(connect.error()), expected);
        QCOMPARE(h.socket->connectionState(), ConnectionState::disconnected());
        QCOMPARE(h.transports.last()->cancelCount(), 1);
        // A failed handshake closes the interval at once, unlike a successful one, which leaves it
        // open for the lobby join.
        QVERIFY(!hasOpenConnectInterval());
        QCOMPARE(log.texts("websocket", Logger::LogLevel::Warning).filter("Handshake failed: ").size(), 1);
        QCOMPARE(log.texts("websocket", Logger::LogLevel::Warning).contains("Supervisor stopped"), stopsSupervisor);
        QCOMPARE(h.socket->isSupervising(), !stopsSupervisor);
        // A refusal by the connection manager's own connect runs no hook and no reconnect.
        h.advance(10min);
        // Still only the first transport after ten virtual minutes, even in the rows where the
        // supervisor keeps running.
        QCOMPARE(h.transports.count(), 1);
    }

    void connectionFailedCarriesTheTransportError()
    {
        PhoenixSocketHarness h;
        h.transports.configureNext([](FakeWebSocketTransport &t) {
            t.pongMode = FakeWebSocketTransport::PongMode::Fail;
            // The transport's own error is wrapped into a PhoenixError. Its type, code number and
            // message must all survive in the detail, or the log would no longer tell why the
            // connection failed.
            t.pingError = TransportError(TransportError::Code::ConnectionFailed, QStringLiteral("host unreachable"));
        });
        const auto connect = h.startConnect();
        h.settle();
        const auto error = connect.errorAs<PhoenixError>();
        QVERIFY(error);
        QVERIFY(error->detail().contains("Wendelbrook.TransportError code 1"));
        QVERIFY(error->detail().contains("host unreachable"));
    }

    void unansweredPingTimesOutAfterFiveSeconds()
    {
        PhoenixSocketHarness h;
        h.transports.configureNext(
            [](FakeWebSocketTransport &t) { t.pongMode = FakeWebSocketTransport::PongMode::Hold; });
        const auto connect = h.startConnect();
        // One millisecond short of the limit: 4999 ms must leave the attempt pending, and the next
        // 1 ms makes it 5000 ms and ends it. Checking both sides fixes the limit exactly.
        h.advance(4999ms);
        QVERIFY(!connect.isDone());
        h.advance(1ms);
        QCOMPARE(codeOf(connect.error()), Code::Timeout);
        QCOMPARE(h.socket->connectionState(), ConnectionState::disconnected());

        // The pong that comes too late changes nothing.
        h.transports.last()->answerPings();
        h.settle();
        QCOMPARE(h.socket->connectionState(), ConnectionState::disconnected());
    }

    void timerAfterThePongChangesNothing()
    {
        PhoenixSocketHarness h;
        QVERIFY(h.connect());
        // Moves past the five-second ping limit after the pong has arrived. A timer that still
        // acted on the answered ping would cancel a working transport here.
        h.advance(5s);
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
        QCOMPARE(h.transports.last()->cancelCount(), 0);
    }

    void secondQuickConnectSupersedesTheFirst()
    {
        PhoenixSocketHarness h;
        // The two setups are used in order, one for each transport created, so both pings stay
        // unanswered until the test answers them.
        h.transports.configureNext(
            [](FakeWebSocketTransport &t) { t.pongMode = FakeWebSocketTransport::PongMode::Hold; });
        h.transports.configureNext(
            [](FakeWebSocketTransport &t) { t.pongMode = FakeWebSocketTransport::PongMode::Hold; });
        const auto first = h.startConnect();
        const auto second = h.startConnect();
        QCOMPARE(h.transports.count(), 2);
        // The first transport's ping may even be answered now: it is no longer current.
        h.transports.at(0)->answerPings();
        h.settle();
        // The first caller gets an error of its own kind instead of waiting forever or succeeding
        // through the second attempt, which is still connecting.
        QCOMPARE(codeOf(first.error()), Code::Superseded);
        QVERIFY(!second.isDone());
        QCOMPARE(h.socket->connectionState(), ConnectionState::connecting());

        h.transports.at(1)->answerPings();
        h.settle();
        QVERIFY(second.succeeded());
        // Ending the first attempt must not touch the transport that replaced it.
        QCOMPARE(h.transports.at(1)->cancelCount(), 0);
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
    }

    void supersededHandshakeFailureLeavesTheNewAttemptAlone()
    {
        PhoenixSocketHarness h;
        h.transports.configureNext(
            [](FakeWebSocketTransport &t) { t.pongMode = FakeWebSocketTransport::PongMode::Hold; });
        const auto first = h.startConnect();
        // Replaced while its ping is out; the second transport connects at once.
        const auto second = h.startConnect();
        h.settle();
        QCOMPARE(codeOf(first.error()), Code::Superseded);
        QVERIFY(second.succeeded());
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
        // A waiting receive shows that the second connection is really being read, so the cleanup
        // of the first attempt did not stop its receive loop.
        QVERIFY(h.transports.at(1)->hasPendingReceive());
    }

    void connectWhileConnectedClosesTheOldConnection()
    {
        LogCapture log;
        PhoenixSocketHarness h;
        const auto old = h.connectAndJoin();
        QVERIFY(old);
        const auto waiting = h.push("start_pomo");
        h.settle();
        // Makes sure the push is truly waiting for a reply before the reconnect; otherwise its
        // failure below would prove nothing.
        QCOMPARE(h.socket->pendingReplyCount(), 1u);

        QVERIFY(h.connect());
        // The reply could only have come over the old connection, so the waiting push fails now
        // rather than hanging. Joined channels and join references belong to that connection too
        // and are emptied with it.
        QCOMPARE(codeOf(waiting.error()), Code::NotConnected);
        QCOMPARE(old->cancelCount(), 1);
        QVERIFY(h.socket->channelJoinRefs().empty());
        QVERIFY(h.socket->joinedChannels().empty());
        QVERIFY(log.texts("websocket", Logger::LogLevel::Info).contains("Disconnecting before reconnect"));

        // The lobby is joined again on the new connection; a reply to its ref that the
        // old transport still delivers is stale.
        const auto fresh = h.transports.last();
        const auto join = TaskProbe<>::start(h.socket->joinChannel(PhoenixSocket::kLobbyTopic));
        h.settle();
        const auto push = h.push("start_pomo");
        h.settle();
        // A frame is an array of join reference, reference, topic, event and payload, so elements
        // 0 and 1 identify this push.
        const Json pushFrame = fresh->sentFrames("start_pomo").at(0);
        // The references are the right ones for the waiting push; only the transport is wrong. The
        // push staying open shows that replies are checked by the connection they came from, not
        // just by reference.
        old->deliverFrame(pushFrame[0], pushFrame[1], PhoenixSocket::kLobbyTopic, "phx_reply",
                          {{"status", "ok"}, {"response", Json::object()}});
        h.settle();
        QVERIFY(!push.isDone());
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
    }

    void lossWhileConnectedFailsPushesAndReconnects()
    {
        LogCapture log;
        PhoenixSocketHarness h;
        RecordingVideoObserver video;
        h.socket->setVideoObserver(&video);
        const auto transport = h.connectAndJoin();
        QVERIFY(transport);
        QVERIFY(!h.socket->channelJoinRefs().empty());
        // Three pushes are left unanswered so that the loss has to fail all waiting replies, not
        // just the first or the last.
        const auto a = h.push("start_pomo");
        const auto b = h.push("end_pomo");
        const auto c = h.push("set_task_label");
        h.settle();

        transport->failReceive(TransportError(TransportError::Code::Closed, QStringLiteral("peer went away")));
        h.settle();
        QCOMPARE(h.socket->connectionState(), ConnectionState::reconnecting(1));
        for (const auto *push : {&a, &b, &c})
            QCOMPARE(codeOf(push->error()), Code::NotConnected);
        QVERIFY(h.socket->joinedChannels().empty());
        QVERIFY(h.socket->channelJoinRefs().empty());
        QCOMPARE(log.texts("websocket", Logger::LogLevel::Error).filter("Connection error: ").size(), 1);
        // The presence is declared stale: the video observer hears that the channel was reset.
        QCOMPARE(video.calls, QStringList{"reset"});
        // Released, not cancelled.
        QCOMPARE(transport->cancelCount(), 0);

        // The first retry waits 2 s: at 1999 ms there is still one transport, and 1 ms later the
        // second one exists and is connected.
        h.advance(1999ms);
        QCOMPARE(h.transports.count(), 1);
        h.advance(1ms);
        QCOMPARE(h.transports.count(), 2);
        QCOMPARE(h.socket->connectionState(), ConnectionState::connected());
        // Counted until the new connection holds.
        QCOMPARE(h.socket->reconnectionAttempt(), 1);
        QVERIFY(!h.socket->isReconnecting());
        QVERIFY(log.texts("websocket", Logger::LogLevel::Info).contains("Reconnected successfully"));
        // References go on from where they were.
        const auto joins = h.transports.last()->sentFrames("phx_join");
        QCOMPARE(joins.size(), 1u);
        // The new join carries references 6 and 7. A counter that started again with the
        // connection would give lower numbers, which could be mistaken for those of earlier
        // messages. The comparison is on the dumped text, so references must be strings.
        QCOMPARE(dump(joins.at(0)), dump(Json::parse(R"(["6","7","lobby:general","phx_join",{}])")));
    }

    void abandonedTransportResultsAreStale()
    {
        LogCapture log;
        PhoenixSocketHarness h;
        const auto transport = h.connectAndJoin();
        QVERIFY(transport);

        // A frame already on its way when the connection is declared lost.
        transport->deliverFrame(nullptr, nullptr, "lobby:general", "pomo_completed");
        // Called before settle(), so the frame above is queued but not yet handled when the
        // connection is given up. Settling first would process it as a normal frame.
        h.socket->connectionLost(PhoenixError::timeout());
        h.settle();
        // Here the socket gives up a transport that has not failed by itself, so it has to cancel
        // it. A transport whose receive has already failed is only released.
        QCOMPARE(transport->cancelCount(), 1);
        QCOMPARE(h.socket->connectionState(), ConnectionState::reconnecting(1));
        // One entry only: the error that the cancelled transport reports afterwards must not count
        // as a second loss. The detail is masked in the log.
        QCOMPARE(log.texts("websocket", Logger::LogLevel::Error), QStringList{"Connection error: <private>"});
        // No sync request and no pending reference, so the late frame had no effect on the
        // abandoned connection.
        QVERIFY(transport->sentFrames("sync").empty());
        QVERIFY(!h.socket->pendingSyncRef());
    }

    void failureReportedAfterDisconnectDoesNotReconnect()
    {
        LogCapture log;
        PhoenixSocketHarness h;
        const auto transport = h.connectAndJoin();
        QVERIFY(transport);

        TaskProbe<>::start(h.socket->disconnect());
        h.settle();
        QCOMPARE(transport->cancelCount(), 1);
        QCOMPARE(h.socket->connectionState(), ConnectionState::disconnected());
        // The cancelled transport's error arrives under the unchanged generation, and is no
        // error worth reporting.
        QCOMPARE(log.texts("websocket", Logger::LogLevel::Debug).filter("Connection error: ").size(), 1);
        QVERIFY(log.texts("websocket", Logger::LogLevel::Error).isEmpty());
        h.advance(10min);
        // Ten virtual minutes leave ample time for a backoff to run out, so a reconnect wrongly
        // scheduled by the late error would show up as a second transport.
        QCOMPARE(h.transports.count(), 1);
        QCOMPARE(h.socket->connectionState(), ConnectionState::disconnected());
        QVERIFY(!h.socket->isReconnecting());
        // Desired channels survive a disconnect.
        QVERIFY(h.socket->desiredChannels().contains(PhoenixSocket::kLobbyTopic));
    }

    void repeatedStateLogsNoTransition()
    {
        LogCapture log;
        PhoenixSocketHarness h;
        QSignalSpy states(h.socket.get(), &PhoenixSocket::connectionStateChanged);
        // The socket is already disconnected, so setting the same state again must neither emit
        // the signal nor log a transition.
        TaskProbe<>::start(h.socket->disconnect());
        h.settle();
        QCOMPARE(states.count(), 0);
        QVERIFY(log.texts("websocket", Logger::LogLevel::Warning).isEmpty());
    }

    void destroyingTheSocketMidConnectIsHarmless()
    {
        PhoenixSocketHarness h;
        h.transports.configureNext(
            [](FakeWebSocketTransport &t) { t.pongMode = FakeWebSocketTransport::PongMode::Hold; });
        const auto connect = h.startConnect();
        // Destroys the socket while the ping is unanswered and the connect task is suspended.
        h.socket.reset();
        // Goes beyond the 5 s ping limit, so a timer left behind by the destroyed socket would
        // fire during this step. The waiting connect must end with an error, not stay pending.
        h.advance(10s);
        QVERIFY(connect.failed());
    }
};

// Runs the tests with a QCoreApplication, so there is an event loop but no display is needed.
QTEST_GUILESS_MAIN(PhoenixSocketConnectTest)
#include "tst_PhoenixSocketConnect.moc"
