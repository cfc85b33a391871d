// The connection manager against a scripted Phoenix server on loopback: the socket
// address, the launch loop with its exits and its retry schedule, refused tokens and
// builds at launch and during the socket's own reconnects, and the deliberate close of a
// sign-out with what it forgets. The socket's timers and the loop's waits run in virtual time.

#include "Networking/Account/KeychainError.h"
#include "Networking/Channel/PhoenixSocket.h"
#include "Platform/Sleep.h"
#include "Services/WebSocketError.h"
#include "Services/WebSocketManager.h"
#include "support/AccountFixture.h"
#include "support/AwaitBlocking.h"
#include "support/LogCapture.h"
#include "support/PhoenixSocketHarness.h"
#include "support/PhoenixTestServer.h"
#include "support/RecordingObservers.h"
#include "support/ScriptedPushSocket.h"
#include "support/TaskProbe.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"

#include <QTest>

using namespace std::chrono_literals;
using Level = Logger::LogLevel;
using UpgradeAnswer = PhoenixTestServer::UpgradeAnswer;

namespace {

// The log category the tests filter on. It happens to equal the last part of the path
// "/socket/websocket", which is checked as a literal of its own further down.
const QString kWebsocket = QStringLiteral("websocket");
const QString kLobby = QStringLiteral("lobby:general");
// The first launch test searches the captured log lines for this text, so it has to stay a string
// that no ordinary message would contain.
const QString kToken = QStringLiteral("tok-Bravo.2");

// Gives the socket its delays, its repeating timers and its reading of the current time from one
// clock. Advancing that clock then moves all three together; a mix with real time would let a
// timer fire while now() still says it is too early.
std::unique_ptr<PhoenixSocket> socketOn(const VirtualClock &clock)
{
    PhoenixSocket::Dependencies dependencies;
    dependencies.scheduler = clock.scheduler();
    dependencies.repeatingScheduler = clock.repeatingScheduler();
    dependencies.now = clock.nowFunction();
    return std::make_unique<PhoenixSocket>(std::move(dependencies));
}

// The co_return alone makes this a coroutine. The launch loop gets a task that is already
// finished, so awaiting it costs neither real nor virtual time.
QCoro::Task<> noWait()
{
    co_return;
}

// Serves as a wait for the launch loop: the wait lasts until this connect has ended, so the loop's
// next round starts with the new connection already in place.
QCoro::Task<> connectMeanwhile(WebSocketManager *manager)
{
    co_await manager->connect(kToken);
}

// A manager whose socket talks to a loopback server in virtual time, and an account
// manager over a keychain in memory.
struct Live {
    // Declaration order matters here: the initialiser of manager reads server.port() and takes
    // schedulers from clock, so both must be constructed before it.
    PhoenixTestServer server;
    VirtualClock clock;
    AccountFixture account;
    std::unique_ptr<WebSocketManager> manager = std::make_unique<WebSocketManager>(
        socketOn(clock), QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.port())));

    // The lengths the launch loop asked for, in order. Empty after a finished launch means that
    // the loop ended without scheduling a retry.
    std::vector<std::chrono::seconds> waits;
    // Runs at each wait of the launch loop, before it returns.
    std::function<void()> onWait;
    // Handed to connectRetrying and cancelled from inside the recorded wait, which is how a loop
    // that keeps failing is brought to an end.
    CancelToken stopLoop;

    // Members are destroyed in reverse order, so without this reset waits, onWait and stopLoop
    // would go before the manager. Here the manager goes first, while everything the wait function
    // touches still exists.
    ~Live() { manager.reset(); }

    // phoenixClient() is null for a manager built over another kind of socket, as the last test
    // shows. The dereference holds because Live builds its manager over a PhoenixSocket, and only
    // as long as the manager has not been reset.
    PhoenixSocket &socket() { return *manager->phoenixClient(); }

    // A wait that returns at once, after noting its length; the loop stops after `limit`
    // waits.
    WebSocketManager::Sleep recordingSleep(std::size_t limit = 100)
    {
        // The length is noted before onWait runs, so a hook that looks at waits.size() counts the
        // wait it is called from. With a limit of 7 the seventh wait is still recorded and then
        // cancels the loop, which gives seven waits after seven attempts.
        return [this, limit](std::chrono::seconds wait) {
            waits.push_back(wait);
            if (onWait)
                onWait();
            if (waits.size() >= limit)
                stopLoop.cancel();
            return noWait();
        };
    }

    TaskProbe<> launch(std::size_t limit = 100)
    {
        // The wait function captures this Live, so the loop must not run on after the fixture is
        // gone. The default limit of 100 only keeps a loop that never succeeds from spinning
        // forever.
        return TaskProbe<>::start(manager->connectRetrying(*account.manager, recordingSleep(limit), stopLoop));
    }

    void signIn()
    {
        // The token goes into the keychain first and is then loaded into the account manager. No
        // connection is made by this; a test still has to launch or connect.
        account.keychain->setStoredToken(kToken);
        awaitBlocking(account.manager->loadTokenIfNeeded());
    }
};

// Done is not the same as successful: a task that ended with an error counts as finished too.
// Tests that care about the outcome also ask succeeded() or errorAs().
template <typename T>
bool finished(const TaskProbe<T> &probe)
{
    return waitUntil([&] { return probe.isDone(); });
}

} // namespace

// The class has no members and the fixtures are locals of the test functions, so one test leaves
// nothing to the next and each can be run alone by name.
class WebSocketManagerTest : public QObject {
    Q_OBJECT

private slots:
    void socketAddressFollowsTheServiceOrigin_data()
    {
        QTest::addColumn<QUrl>("service");
        QTest::addColumn<QString>("socket");
        // The scheme is mapped, https to wss and http to ws, host and port are carried over, and
        // the path becomes /socket. An empty expectation means that no address is formed.
        QTest::newRow("https") << QUrl("https://wendelbrook.com") << "wss://wendelbrook.com/socket";
        QTest::newRow("https with a port")
            << QUrl("https://service.example:8443") << "wss://service.example:8443/socket";
        QTest::newRow("a local build's http") << QUrl("http://127.0.0.1:4000") << "ws://127.0.0.1:4000/socket";
        QTest::newRow("an origin that could not be formed") << QUrl::fromLocalFile("/") << "";
        QTest::newRow("another scheme") << QUrl("ftp://wendelbrook.com") << "";
        QTest::newRow("no host") << QUrl("https:") << "";
    }

    void socketAddressFollowsTheServiceOrigin()
    {
        QFETCH(QUrl, service);
        QFETCH(QString, socket);
        const auto url = WebSocketManager::socketURL(service);
        // A missing address is folded into an empty string, so that refused and accepted origins
        // fit into one column of the table.
        QCOMPARE(url ? url->toString() : QString(), socket);
    }

    void anUnformableAddressFailsEveryConnect()
    {
        WebSocketManager manager(nullptr, QUrl::fromLocalFile("/"));
        const auto connect = TaskProbe<>::start(manager.connect(kToken));
        QVERIFY(finished(connect));
        QCOMPARE(*connect.errorAs<WebSocketError>(), WebSocketError::connectionFailed());
    }

    // --- The launch loop

    void launchConnectsWithTheStoredTokenAndJoinsTheLobby()
    {
        // Declared ahead of Live, so that it also catches what is logged while the fixture is
        // built and signed in.
        LogCapture log;
        Live live;
        live.signIn();
        const auto launch = live.launch();
        QVERIFY(finished(launch));
        QVERIFY(launch.succeeded());

        const auto upgrades = live.server.upgradeRequests();
        QCOMPARE(upgrades.size(), 1);
        // The manager's address ends in /socket; the second part is added below it, when the
        // connection is opened.
        QCOMPARE(upgrades[0].path, "/socket/websocket");
        QCOMPARE(upgrades[0].header("x-auth-token"), kToken.toUtf8());
        QVERIFY(live.server.waitForFrame(QStringLiteral("phx_join"), 5s, kLobby));
        // The frame shows that the join was sent, this line that the socket also keeps the lobby
        // among the channels it wants to be in.
        QVERIFY(live.socket().desiredChannels().contains(kLobby));
        QVERIFY(live.manager->isConnected());
        // The manager keeps its own copy of the token besides the keychain's. reconnect() depends
        // on it, as the sign-out test shows by clearing it.
        QCOMPARE(live.manager->storedToken(), kToken);
        QVERIFY(live.waits.empty());
        for (const auto &line : log.lines())
            QVERIFY(!line.text.contains(kToken));
    }

    void launchWithoutTokenEndsQuietly()
    {
        LogCapture log;
        Live live;
        // A missing token ends the loop instead of being retried: waiting would not bring one. The
        // single info line and the connection count of zero show that the server was left alone.
        QVERIFY(finished(live.launch()));
        QCOMPARE(log.texts(kWebsocket, Level::Info), QStringList{QStringLiteral("No stored OAuth token")});
        QCOMPARE(live.server.connectionCount(), 0);
        QCOMPARE(live.socket().connectionState(), ConnectionState::disconnected());
    }

    void launchAfterAnInterruptedSignOutRetriesTheDeletion()
    {
        LogCapture log;
        Live live;
        // The state of a sign-out that stopped before the keychain entry was gone: the token is
        // still stored, but its deletion is marked as pending.
        live.account.keychain->setStoredToken(kToken);
        live.account.defaults->set(OAuthManager::kDeletionPendingKey, true);
        QVERIFY(finished(live.launch()));
        // The list is compared whole: the keychain saw a removal and no read, so the token of a
        // signed-out user is not picked up again. The marker is cleared afterwards, and the launch
        // then goes on as one without a token.
        QCOMPARE(live.account.keychain->operations(), QStringList{QStringLiteral("remove")});
        QVERIFY(!live.account.deletionPending());
        QCOMPARE(log.texts(kWebsocket, Level::Info), QStringList{QStringLiteral("No stored OAuth token")});
        QCOMPARE(live.server.connectionCount(), 0);
    }

    // A stored token that could not go out as it is: no attempt, no retry, and the user
    // signed out.
    void launchWithATokenThatCannotBeSentSignsOut_data()
    {
        QTest::addColumn<QString>("token");
        QTest::newRow("a space") << QStringLiteral(" ");
        QTest::newRow("a zero-width space") << QStringLiteral("\u200B");
        // A carriage return and line feed end a header line in HTTP, so a token holding them
        // cannot be sent as one header value.
        QTest::newRow("a line break") << QStringLiteral("tok-Bravo\r\n");
    }
    void launchWithATokenThatCannotBeSentSignsOut()
    {
        QFETCH(QString, token);
        LogCapture log;
        Live live;
        live.account.keychain->setStoredToken(token);
        QVERIFY(finished(live.launch()));
        QCOMPARE(live.server.connectionCount(), 0);
        QVERIFY(live.waits.empty());
        QCOMPARE(live.account.keychain->storedToken(), std::nullopt);
        QVERIFY(!live.account.deletionPending());
        // The whole sign-out runs, with the user's data erased, and not merely a removal of the
        // keychain entry.
        QVERIFY(live.account.journal->contains(QStringLiteral("eraseUserData")));
        // The refusal is reported once, by the account side. The launch loop adds no error of its
        // own, since to it this is not a failed connection.
        QVERIFY(log.texts(kWebsocket, Level::Error).isEmpty());
        QCOMPARE(log.texts(QStringLiteral("oauth"), Level::Error).size(), 1);
    }

    void failedAttemptsWaitOnTheSchedule()
    {
        LogCapture log;
        Live live;
        live.signIn();
        // setUpgradeAnswer holds for every later upgrade, whereas setNextUpgradeAnswer covers one.
        // A 503 says nothing against the token or the build, so the loop treats it as worth
        // retrying.
        live.server.setUpgradeAnswer(UpgradeAnswer::refuse(503));
        const auto launch = live.launch(7);
        QVERIFY(finished(launch));

        using std::chrono::seconds;
        // The waits climb 1, 2, 5, 10, 30 and then stay at 30. The seventh is recorded before the
        // cancel takes effect and no eighth attempt follows, so the server counts seven upgrades
        // as well.
        QCOMPARE(live.waits,
                 (std::vector<seconds>{seconds(1), seconds(2), seconds(5), seconds(10), seconds(30), seconds(30),
                                       seconds(30)}));
        QCOMPARE(live.server.upgradeRequests().size(), 7);
        const QStringList errors = log.texts(kWebsocket, Level::Error);
        QCOMPARE(
            errors.filter(QStringLiteral("Connect failed, retrying in ")),
            (QStringList{"Connect failed, retrying in 1s: <private>", "Connect failed, retrying in 2s: <private>",
                         "Connect failed, retrying in 5s: <private>", "Connect failed, retrying in 10s: <private>",
                         "Connect failed, retrying in 30s: <private>", "Connect failed, retrying in 30s: <private>",
                         "Connect failed, retrying in 30s: <private>"}));
        QVERIFY(!live.manager->isConnected());
    }

    // The service is down for ten minutes from launch. The launch loop tries on its own
    // schedule until the socket's reconnect loop takes over (the supervisor starts it 30 s
    // after the first attempt), then leaves the connection to it; that loop's waits grow
    // to their 60 s cap, so a service coming back is not met by every client at 2 s.
    void aLongOutageBacksOffToTheCap()
    {
        LogCapture log;
        PhoenixSocketHarness h;
        std::vector<qint64> attemptsAt;
        const ContinuousInstant start = h.clock.now();
        // Runs for each transport the socket creates, so one entry is one attempt, in whole
        // virtual seconds since the start. With its pong failing, no attempt gets as far as a
        // confirmed connection.
        h.transports.configureEvery([&](FakeWebSocketTransport &t) {
            t.pongMode = FakeWebSocketTransport::PongMode::Fail;
            attemptsAt.push_back(std::chrono::duration_cast<std::chrono::seconds>(h.clock.now() - start).count());
        });
        AccountFixture account;
        account.keychain->setStoredToken(kToken);
        awaitBlocking(account.manager->loadTokenIfNeeded());
        auto manager =
            std::make_unique<WebSocketManager>(std::move(h.socket), QUrl(QStringLiteral("https://service.test")));
        const CancelToken stop;
        // The launch loop's waits use the harness's clock too. Both loops then share one timeline,
        // which the attempt times below depend on.
        const Scheduler scheduler = h.clock.scheduler();
        const auto launch = TaskProbe<>::start(manager->connectRetrying(
            *account.manager, [stop, scheduler](std::chrono::seconds wait) { return sleepFor(wait, stop, scheduler); },
            stop));

        h.advance(10min);
        // The launch loop tries at 0 and then after waits of 1, 2, 5 and 10 s, at 1, 3, 8 and 18;
        // its next round would be due at 48. The socket's loop starts at 30 and waits 2, 4, 8, 16
        // and 32 s, giving 32, 36, 44, 60 and 92, and from there 60 s each time. No attempt at 48
        // means that the launch loop stood back.
        QCOMPARE(attemptsAt,
                 (std::vector<qint64>{0, 1, 3, 8, 18, 32, 36, 44, 60, 92, 152, 212, 272, 332, 392, 452, 512, 572}));
        QVERIFY(launch.isDone());
        QVERIFY(
            log.texts(kWebsocket, Level::Info).contains("The reconnect loop owns the connection, launch attempts end"));
        // Eight of the nine 60 s waits lead to the attempts from 152 to 572. The ninth is
        // announced at 572 for 632, after the ten minutes have ended.
        QCOMPARE(log.texts(kWebsocket, Level::Info).filter("Reconnecting in 60s").size(), 9);
        QCOMPARE(manager->storedToken(), std::optional<QString>(kToken));
        stop.cancel();
        manager.reset();
        h.settle();
    }

    void aKeychainReadErrorIsRetriedLikeAConnectionFailure()
    {
        Live live;
        live.signIn();
        // Set after signIn(), whose own load has to succeed. Rounds one and two fail on the read,
        // the hook clears the error during the second wait, and round three connects; the server
        // therefore sees one upgrade, not three.
        live.account.keychain->retrieveError = KeychainError::retrieveFailed(2);
        live.onWait = [&] {
            if (live.waits.size() == 2)
                live.account.keychain->clearErrors();
        };
        const auto launch = live.launch();
        QVERIFY(finished(launch));
        QCOMPARE(live.waits.size(), std::size_t(2));
        QVERIFY(live.manager->isConnected());
        QCOMPARE(live.server.upgradeRequests().size(), 1);
    }

    void aRetryKeepsAConnectionMadeMeanwhile()
    {
        Live live;
        live.signIn();
        // Only the loop's first attempt is refused. The connect made during the wait has to be
        // accepted, or there would be no connection to keep.
        live.server.setNextUpgradeAnswer(UpgradeAnswer::refuse(503));
        // While the loop waits, a sign-in brings the connection up on its own.
        int waits = 0;
        WebSocketManager::Sleep sleep = [&](std::chrono::seconds) {
            ++waits;
            return connectMeanwhile(live.manager.get());
        };
        const auto launch = TaskProbe<>::start(live.manager->connectRetrying(*live.account.manager, sleep));
        QVERIFY(finished(launch));
        QCOMPARE(waits, 1);
        // The loop's next round found the lobby joined and left that connection alone.
        QVERIFY(live.manager->isConnected());
        // Two upgrades are the refused one and the one made during the wait. A third would mean
        // that the loop had opened a connection of its own; index 1 still being open shows that
        // the second was not replaced.
        QCOMPARE(live.server.upgradeRequests().size(), 2);
        QVERIFY(live.server.isOpen(1));
    }

    void aRefusedBuildAtLaunchEndsTheLoop()
    {
        LogCapture log;
        Live live;
        live.signIn();
        int upgradeCalls = 0;
        live.manager->setOnUpgradeRequired([&] { ++upgradeCalls; });
        // Refuses one upgrade only, so that the connect at the end of the test can succeed and
        // clear the state.
        live.server.setNextUpgradeAnswer(UpgradeAnswer::refuse(426));
        const auto launch = live.launch();
        QVERIFY(finished(launch));
        QVERIFY(live.waits.empty());
        QVERIFY(live.manager->isUpgradeRequired());
        QCOMPARE(upgradeCalls, 1);
        QCOMPARE(log.texts(kWebsocket, Level::Info).count("Build refused, update required"), 1);
        // A 426 is about the build and not the account, so the user stays signed in. No wait was
        // recorded either: the same build would get the same answer.
        QCOMPARE(live.account.manager->currentToken(), kToken);

        // A later successful connect clears it.
        awaitBlocking(live.manager->connect(kToken));
        QVERIFY(!live.manager->isUpgradeRequired());
    }

    void aRefusedTokenAtLaunchSignsOut_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("401") << 401;
        QTest::newRow("403") << 403;
    }

    void aRefusedTokenAtLaunchSignsOut()
    {
        QFETCH(int, status);
        LogCapture log;
        Live live;
        live.signIn();
        // The refusal stands for every upgrade, so the single request counted below is the loop's
        // own decision to stop.
        live.server.setUpgradeAnswer(UpgradeAnswer::refuse(status));
        const auto launch = live.launch();
        QVERIFY(finished(launch));
        QVERIFY(live.waits.empty());
        QCOMPARE(live.server.upgradeRequests().size(), 1);
        QVERIFY(log.texts(kWebsocket, Level::Info).contains("Token rejected, logging out"));
        // The token has to be gone from three places: the account manager's memory, the keychain
        // and the connection manager. The journal shows that it was also handed to the service for
        // revoking.
        QCOMPARE(live.account.manager->currentToken(), std::nullopt);
        QCOMPARE(live.account.keychain->storedToken(), std::nullopt);
        QVERIFY(live.account.journal->contains(QStringLiteral("revoke ") + kToken));
        QCOMPARE(live.manager->storedToken(), std::nullopt);
    }

    void aRefusalDuringTheSocketsReconnectReachesTheManager_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("signsOut");
        QTest::newRow("token rejected") << 401 << true;
        QTest::newRow("build refused") << 426 << false;
    }

    void aRefusalDuringTheSocketsReconnectReachesTheManager()
    {
        QFETCH(int, status);
        QFETCH(bool, signsOut);
        Live live;
        live.signIn();
        int upgradeCalls = 0;
        live.manager->setOnUpgradeRequired([&] { ++upgradeCalls; });
        QVERIFY(finished(live.launch()));
        QVERIFY(live.manager->isConnected());

        // Set before the drop, so that the socket's first reconnect already meets the refusal.
        live.server.setUpgradeAnswer(UpgradeAnswer::refuse(status));
        live.server.dropConnection();
        // Waits until the back-off timer is registered. Advancing the clock earlier would pass
        // over a timer that does not exist yet, and the reconnect would never come.
        QVERIFY(waitUntil([&] { return live.socket().isReconnecting() && live.clock.pendingCount() > 0; }));
        // The first back-off only: later virtual time would run the handshake out.
        live.clock.advance(2s);
        QVERIFY(waitUntil([&] { return live.server.upgradeRequests().size() == 2; }));

        if (signsOut) {
            // The token disappears before the sign-out has ended, so both conditions are awaited;
            // the keychain is looked at only after that.
            QVERIFY(waitUntil(
                [&] { return !live.account.manager->currentToken() && !live.account.manager->isLogoutInFlight(); }));
            QCOMPARE(live.account.keychain->storedToken(), std::nullopt);
            QCOMPARE(live.manager->storedToken(), std::nullopt);
        } else {
            QVERIFY(waitUntil([&] { return live.manager->isUpgradeRequired(); }));
            QCOMPARE(upgradeCalls, 1);
            QCOMPARE(live.account.manager->currentToken(), kToken);
        }
    }

    // --- Connecting from the sign-in, and signing out

    void connectWithStoredTokenNeedsAToken()
    {
        Live live;
        const auto connect = TaskProbe<>::start(live.manager->connectWithStoredToken(live.account.keychain));
        QVERIFY(finished(connect));
        QCOMPARE(*connect.errorAs<WebSocketError>(), WebSocketError::noStoredToken());
        QCOMPARE(live.server.connectionCount(), 0);
        QCOMPARE(live.socket().connectionState(), ConnectionState::disconnected());

        // The failed call leaves the manager usable: once a token is stored, the same manager
        // connects and joins the lobby.
        live.account.keychain->setStoredToken(kToken);
        awaitBlocking(live.manager->connectWithStoredToken(live.account.keychain));
        QVERIFY(live.server.waitForFrame(QStringLiteral("phx_join"), 5s, kLobby));
    }

    void signOutClosesTheConnectionForGood()
    {
        Live live;
        // Has to be in place before the launch, whose lobby join takes this reply. The user_id in
        // it is what presence later reports as the current user.
        live.server.setReplyOnce(QStringLiteral("phx_join"), PhoenixTestServer::Reply::ok({{"user_id", "user-7"}}),
                                 kLobby);
        live.signIn();
        QVERIFY(finished(live.launch()));
        QVERIFY(live.manager->isConnected());
        live.server.pushPresenceState(kLobby, PhoenixTestServer::Json::parse(R"({
            "user-7": {"metas": [{"phx_ref": "a", "name": "Ada"}]},
            "user-8": {"metas": [{"phx_ref": "b", "name": "Bo"}]}})"));
        QVERIFY(waitUntil([&] { return live.socket().presence().userCount() == 2; }));
        QCOMPARE(live.socket().presence().currentUserId(), QStringLiteral("user-7"));
        RecordingPresenceObserver friends;
        live.socket().observePresence(&friends);

        awaitBlocking(live.manager->signOut());
        QCOMPARE(live.manager->storedToken(), std::nullopt);
        QVERIFY(!live.manager->isConnected());
        QCOMPARE(live.socket().connectionState(), ConnectionState::disconnected());
        QVERIFY(live.server.waitForClosed(0));
        // Nothing of the signed-out user stays with the socket: not their lobby, not who
        // they were, not how they connected.
        QCOMPARE(live.socket().presence().userCount(), 0);
        QCOMPARE(live.socket().presence().currentUserId(), std::nullopt);
        QVERIFY(friends.last().friends.isEmpty());
        QCOMPARE(live.socket().lastURL(), std::nullopt);
        // No reconnect follows a deliberate close.
        // A reconnect would say "connecting" the moment it started.
        live.clock.advance(5min);
        QCoreApplication::processEvents();
        QCOMPARE(live.socket().connectionState(), ConnectionState::disconnected());
        QCOMPARE(live.server.upgradeRequests().size(), 1);

        // An explicit reconnect has nothing to use either, because signOut() dropped the manager's
        // copy of the token.
        const auto reconnect = TaskProbe<>::start(live.manager->reconnect());
        QVERIFY(finished(reconnect));
        QCOMPARE(*reconnect.errorAs<WebSocketError>(), WebSocketError::noStoredToken());
    }

    void anotherSocketIsOpenedWithAJoinPush()
    {
        auto owned = std::make_unique<ScriptedPushSocket>();
        // The manager takes ownership, so this pointer is good for as long as the manager lives.
        ScriptedPushSocket *socket = owned.get();
        WebSocketManager manager(std::move(owned), QUrl("https://wendelbrook.com"));
        // Null because the socket is not a PhoenixSocket. The connection state then follows the
        // manager's own join push, the single event checked below.
        QCOMPARE(manager.phoenixClient(), nullptr);
        QVERIFY(!manager.isConnected());

        awaitBlocking(manager.connect(kToken));
        QCOMPARE(socket->events(), QStringList{QStringLiteral("phx_join")});
        QVERIFY(manager.isConnected());
        QCOMPARE(manager.storedToken(), kToken);

        awaitBlocking(manager.signOut());
        QVERIFY(!manager.isConnected());
        QCOMPARE(manager.storedToken(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(WebSocketManagerTest)
#include "tst_WebSocketManager.moc"
