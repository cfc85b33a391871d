// The sign-in flow: end to end against a loopback sign-in service and a loopback
// realtime server, then its schedule (interval, slow-down, expiry), its failures, and
// the races that the attempt number settles (a second begin, cancel, retry). Waits run
// in virtual time; the network is real or, for the races, a transport the test answers
// call by call.

#include "Networking/Account/KeychainError.h"
#include "Networking/Account/OAuthManager.h"
#include "Networking/Channel/PhoenixSocket.h"
#include "Networking/Account/SignInFlow.h"
#include "Networking/Account/SystemSignInClock.h"
#include "Services/AccountConnection.h"
#include "Services/WebSocketManager.h"
#include "support/AccountFixture.h"
#include "support/AwaitBlocking.h"
#include "support/HttpTestServer.h"
#include "support/LogCapture.h"
#include "support/PhoenixTestServer.h"
#include "support/TaskProbe.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <deque>

using namespace std::chrono_literals;
using Level = Logger::LogLevel;
using Response = HttpTestServer::Response;
using Kind = SignInState::Kind;

namespace {

// How long the signed-in confirmation shows, as the user is promised; written out so that
// a figure changed by mistake in the code fails here.
constexpr std::chrono::seconds kConfirmationTime{3};

const QString kSignin = QStringLiteral("signin");
const QString kCreatePath = QStringLiteral("/api/mac/login-requests");
const QString kPollPath = QStringLiteral("/api/mac/login-requests/poll");
const QString kLobby = QStringLiteral("lobby:general");
const QString kToken = QStringLiteral("tok-Charlie.3");
const QString kEmail = QStringLiteral("ada@example.org");
const QUrl kVerificationURL(QStringLiteral("https://wendelbrook.example/device"));

// The service's answer to a creation request. Both times are in seconds and are plain doubles, so
// that tests can also send zero, negative or enormous values.
QJsonObject created(const QString &deviceCode, const QString &userCode, double expiresIn, double interval)
{
    return {{"device_code", deviceCode},
            {"user_code", userCode},
            {"verification_url", kVerificationURL.toString()},
            {"expires_in", expiresIn},
            {"interval", interval}};
}

// Without an email the key is left out altogether rather than sent as null or as an empty string.
QJsonObject approval(const QString &token, const std::optional<QString> &email)
{
    QJsonObject answer{{"token", token}};
    if (email)
        answer.insert("email", *email);
    return answer;
}

// Wraps a value that is already known in a task, so that Flow::connect(), which is not a coroutine
// itself, can return it like a connection result still to come.
QCoro::Task<bool> answerAtOnce(bool value)
{
    co_return value;
}

// A transport whose calls wait until the test answers them, in any order.
struct HeldTransport {
    struct Call {
        HttpRequest request;
        // The transport's caller waits on this completion until answer() fills it in.
        Completion<HttpResponse> answer;
    };
    // Shared, so that the transport function copied into the client and the test work on one list.
    // A deque, because push_back() leaves references to its existing elements valid, so earlier
    // calls stay in place while they are being awaited.
    std::shared_ptr<std::deque<Call>> calls = std::make_shared<std::deque<Call>>();

    HttpTransport transport() const
    {
        // Captures the shared list by value, which keeps it alive for as long as the client holds
        // the function.
        return [calls = calls](HttpRequest request) {
            calls->push_back({std::move(request), {}});
            return calls->back().answer.wait();
        };
    }
    std::size_t count() const { return calls->size(); }
    // The index counts calls in the order in which they were made. at() throws for a call not made
    // yet, so a test must first know that the request has gone out.
    void answer(std::size_t index, int status, const QJsonObject &body = {}) const
    {
        HttpResponse response;
        response.statusCode = status;
        response.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        calls->at(index).answer.complete(response);
    }
    QString path(std::size_t index) const { return calls->at(index).request.url.path(); }
};

// A flow over an account manager in memory, its waits in virtual time, a recording
// browser and a scripted connection. The sign-in service is a loopback server unless a
// transport is given.
struct Flow {
    // The flow is created in the body, after the members that its dependencies point to have been
    // constructed.
    explicit Flow(std::optional<HttpTransport> transport = std::nullopt)
    {
        SignInFlow::Dependencies dependencies;
        // With a transport given, the client does not get the loopback service's address, so that
        // service sees no requests and its poll handler stays idle.
        dependencies.client = transport
            ? MacLoginClient(QUrl(QStringLiteral("https://wendelbrook.example")), *transport)
            : MacLoginClient(service.url());
        // Both the current time and the waits come from the same virtual clock, so deadlines and
        // delays move together and only when a test advances it.
        dependencies.clock = std::make_shared<SystemSignInClock>(clock.nowFunction(), clock.scheduler());
        dependencies.oauthManager = account.manager.get();
        // The page is recorded even when the browser is set to refuse, so opened lists the
        // attempts, not the successes.
        dependencies.openURL = [this](const QUrl &url) {
            opened.append(url);
            return browserOpens;
        };
        dependencies.connect = [this] { return connect(); };
        flow = std::make_unique<SignInFlow>(std::move(dependencies));

        // Notes when each poll arrives and answers from the queue. An empty queue gives 428, which
        // leaves the flow waiting, so a test need queue only the answers that matter to it.
        service.setHandler("POST", kPollPath, [this](const HttpTestServer::Request &) {
            pollTimes.push_back(clock.now() - start);
            if (pollAnswers.empty())
                return Response::reply(428);
            Response next = pollAnswers.front();
            pollAnswers.pop_front();
            return next;
        });
    }

    ~Flow()
    {
        // The flow is declared last and would be destroyed first anyway. Ending it here lets the
        // event pass below run while the clock, account and service still exist.
        flow.reset();
        // The flow's waits end when it goes; let them finish before their clock goes.
        QCoreApplication::processEvents();
    }

    HttpTestServer service;
    VirtualClock clock;
    // Declared after the clock because it is initialised from it. begin() sets it again, so that
    // poll times count from the start of the attempt.
    ContinuousInstant start = clock.now();
    AccountFixture account;
    QList<QUrl> opened;
    bool browserOpens = true;
    std::deque<Response> pollAnswers;
    std::vector<std::chrono::nanoseconds> pollTimes;

    // The scripted connection: answers connectResult at once, or waits to be answered
    // while holdConnect is set.
    int connectCalls = 0;
    bool connectResult = true;
    bool holdConnect = false;
    std::vector<Completion<bool>> heldConnects;
    // When set, this takes precedence over the scripted answers in connect().
    std::function<QCoro::Task<bool>()> realConnect;

    std::unique_ptr<SignInFlow> flow;

    // Counts the call before choosing an answer, so connectCalls is right whichever path is taken:
    // the real connection first, then a held one, then an immediate result.
    QCoro::Task<bool> connect()
    {
        ++connectCalls;
        if (realConnect)
            return realConnect();
        if (holdConnect) {
            heldConnects.emplace_back();
            return heldConnects.back().wait();
        }
        return answerAtOnce(connectResult);
    }

    // The answer serves a single creation request. A test that calls begin() again has to offer
    // another.
    void offerRequest(double expiresIn, double interval, const QString &deviceCode = QStringLiteral("dev-1"),
                      const QString &userCode = QStringLiteral("WXYZ-2345"))
    {
        service.setResponseOnce("POST", kCreatePath,
                                Response::json(201, created(deviceCode, userCode, expiresIn, interval)));
    }

    // The result is true when the request was created and the browser accepted the page. It is
    // false if creation failed, but also if only the browser refused, in which case the attempt
    // goes on.
    bool begin()
    {
        start = clock.now();
        return awaitBlocking(flow->begin());
    }

    Kind kind() const { return flow->state().kind(); }

    // Lets virtual time run by `by`, then the network, until the flow rests again: its
    // next wait is scheduled, or it has left the waiting state.
    bool advance(std::chrono::milliseconds by)
    {
        // The advance uses up a wait that has come due, and its poll then travels over the real
        // loopback network. A new pending wait shows that the answer has been handled. If the step
        // is shorter than the wait, that wait is still pending and the call returns at once.
        clock.advance(by);
        return waitUntil([&] { return clock.pendingCount() > 0 || kind() != Kind::Waiting; });
    }

    std::vector<std::chrono::nanoseconds> pollOffsets() const { return pollTimes; }
};

} // namespace

// Lets a Response serve as a column in the data table of aFailedCreationIsShownAndLogged.
Q_DECLARE_METATYPE(HttpTestServer::Response)

class SignInFlowTest : public QObject {
    Q_OBJECT

private slots:
    void signsInEndToEnd()
    {
        LogCapture log(true, true);
        Flow flow;
        // The real connection path: the connection manager over a loopback realtime server.
        PhoenixTestServer realtime;
        // The socket gets a clock of its own, so that advancing the flow's clock does not set off
        // socket timers, and the flow's pending count holds no waits of the socket.
        VirtualClock socketClock;
        PhoenixSocket::Dependencies socketDependencies;
        socketDependencies.scheduler = socketClock.scheduler();
        socketDependencies.repeatingScheduler = socketClock.repeatingScheduler();
        socketDependencies.now = socketClock.nowFunction();
        WebSocketManager connections(std::make_unique<PhoenixSocket>(std::move(socketDependencies)),
                                     QUrl(QStringLiteral("http://127.0.0.1:%1").arg(realtime.port())));
        // The connection is given the keychain storage, not the token, so it can succeed only once
        // the flow has stored the approved token there.
        flow.realConnect = [&] {
            return AccountConnection::connectStoredToken(&connections, flow.account.manager->sharedKeychainStorage());
        };
        QSignalSpy stateChanges(flow.flow.get(), &SignInFlow::stateChanged);

        flow.offerRequest(600, 2, QStringLiteral("dev-E2E"));
        // The first poll, at 2 s, is told to keep waiting; the second, at 4 s, brings the
        // approval.
        flow.pollAnswers = {Response::reply(428), Response::json(200, approval(kToken, kEmail))};
        QVERIFY(flow.begin());
        QCOMPARE(flow.opened, QList<QUrl>{kVerificationURL});
        QCOMPARE(flow.flow->state(), SignInState::waiting(QStringLiteral("WXYZ-2345")));
        QCOMPARE(flow.flow->property("state").value<SignInState>().userCode(), QStringLiteral("WXYZ-2345"));

        QVERIFY(flow.advance(2s));
        QCOMPARE(flow.kind(), Kind::Waiting);
        QVERIFY(flow.advance(2s));
        QVERIFY(waitUntil([&] { return flow.kind() == Kind::SignedIn; }));

        QCOMPARE(flow.flow->state(), SignInState::signedIn(kEmail));
        QCOMPARE(flow.account.keychain->storedToken(), kToken);
        QCOMPARE(flow.account.manager->currentToken(), kToken);
        QVERIFY(flow.account.journal->contains(QStringLiteral("beginActivity")));
        const auto upgrades = realtime.upgradeRequests();
        QCOMPARE(upgrades.size(), 1);
        // The token reached the realtime server in this header, which proves that the stored value
        // was used for the connection.
        QCOMPARE(upgrades[0].header("x-auth-token"), kToken.toUtf8());
        QVERIFY(realtime.waitForFrame(QStringLiteral("phx_join"), 5s, kLobby));
        QVERIFY(connections.isConnected());

        const auto polls = flow.service.requests(kPollPath);
        QCOMPARE(polls.size(), 2);
        QCOMPARE(polls[0].jsonBody(), (QJsonObject{{"device_code", "dev-E2E"}}));
        QCOMPARE(log.texts(kSignin, Level::Info), QStringList{QStringLiteral("WebSocket connected")});

        // Stops one millisecond before the end of the confirmation and then steps onto it, so a
        // time that is too short fails the first check and one that is too long the second.
        flow.clock.advance(kConfirmationTime - 1ms);
        QCOMPARE(flow.kind(), Kind::SignedIn);
        flow.clock.advance(1ms);
        QCOMPARE(flow.kind(), Kind::Idle);
        QCOMPARE(stateChanges.size(), 4); // requesting, waiting, signedIn, idle

        // Even with every value revealed, neither token nor device code reaches a line.
        for (const auto &line : log.lines()) {
            QVERIFY2(!line.text.contains(kToken), qPrintable(line.text));
            QVERIFY2(!line.text.contains(QStringLiteral("dev-E2E")), qPrintable(line.text));
        }
    }

    void aRefusedTokenAtTheConnectionLeavesTheTokenForARetry()
    {
        Flow flow;
        PhoenixTestServer realtime;
        // The realtime server refuses the token itself, which is harsher than an unreachable
        // server.
        realtime.setUpgradeAnswer(PhoenixTestServer::UpgradeAnswer::refuse(401));
        WebSocketManager connections(nullptr, QUrl(QStringLiteral("http://127.0.0.1:%1").arg(realtime.port())));
        flow.realConnect = [&] {
            return AccountConnection::connectStoredToken(&connections, flow.account.manager->sharedKeychainStorage());
        };
        flow.offerRequest(600, 1);
        flow.pollAnswers = {Response::json(200, approval(kToken, kEmail))};
        QVERIFY(flow.begin());
        QVERIFY(flow.advance(1s));
        QVERIFY(waitUntil([&] { return flow.kind() == Kind::ConnectFailed; }));
        QCOMPARE(flow.flow->state(), SignInState::connectFailed(kEmail));
        // Even after a 401 the flow does not sign out. The failure shows only in the state, and
        // the token stays in memory and in the keychain for retryConnect().
        QCOMPARE(flow.account.manager->currentToken(), kToken);
        QCOMPARE(flow.account.keychain->storedToken(), kToken);
    }

    // --- The polling schedule

    void pollsUntilTheDeadlineWithoutALateRequest()
    {
        Flow flow;
        // Polls fall at 4 s and 8 s. The next would be due at 12 s, past the 10 s deadline, so the
        // last wait is cut to 2 s and ends in expiry without a poll.
        flow.offerRequest(10, 4);
        QVERIFY(flow.begin());
        QVERIFY(flow.advance(4s));
        QVERIFY(flow.advance(4s));
        QCOMPARE(flow.kind(), Kind::Waiting);
        QVERIFY(flow.advance(2s));
        QCOMPARE(flow.kind(), Kind::Expired);
        QCOMPARE(flow.pollOffsets(), (std::vector<std::chrono::nanoseconds>{4s, 8s}));
        QCOMPARE(flow.clock.requestedDelays(), (std::vector<std::chrono::milliseconds>{4s, 4s, 2s}));
        QCOMPARE(flow.clock.pendingCount(), std::size_t(0));
    }

    void aLifetimeThatIsNotPositiveExpiresAtOnce_data()
    {
        QTest::addColumn<double>("lifetime");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("negative") << -5.0;
    }

    void aLifetimeThatIsNotPositiveExpiresAtOnce()
    {
        QFETCH(double, lifetime);
        Flow flow;
        // Creation itself succeeds and begin() returns true; it is the waiting that has no time
        // left.
        flow.offerRequest(lifetime, 5);
        QVERIFY(flow.begin());
        // A step of zero length runs what is already due without letting time pass.
        flow.clock.advance(0s);
        QCOMPARE(flow.kind(), Kind::Expired);
        QCOMPARE(flow.service.requestCount(kPollPath), 0);
    }

    void anUnreasonableLifetimeIsCut()
    {
        Flow flow;
        // 1e300 seconds is far beyond what a 64-bit count of nanoseconds can hold, about 292
        // years, so both values have to be limited before they are converted. The expected limit
        // is 24 hours.
        flow.offerRequest(1e300, 1e300);
        QVERIFY(flow.begin());
        QCOMPARE(flow.clock.nextDelay(), std::chrono::nanoseconds(24h));
        QVERIFY(flow.advance(24h));
        // Interval and lifetime are both cut here, and at the end of the wait the deadline wins
        // over another poll.
        QCOMPARE(flow.kind(), Kind::Expired);
    }

    void slowDownAnswersLengthenTheInterval()
    {
        Flow flow;
        flow.offerRequest(600, 2);
        // Each 429 adds 5 s to the interval: it grows from 2 s to 7 s and then 12 s, so the polls
        // fall at 2, 2 + 7 = 9 and 9 + 12 = 21 s. The third poll finds the queue empty and gets a
        // 428.
        flow.pollAnswers = {Response::reply(429), Response::reply(429)};
        QVERIFY(flow.begin());
        QVERIFY(flow.advance(2s));
        QVERIFY(flow.advance(7s));
        QVERIFY(flow.advance(12s));
        QCOMPARE(flow.pollOffsets(), (std::vector<std::chrono::nanoseconds>{2s, 9s, 21s}));
        QCOMPARE(flow.kind(), Kind::Waiting);
    }

    void theServiceCanExpireTheRequest()
    {
        Flow flow;
        flow.offerRequest(600, 3);
        // The 410 arrives with the second poll, at 6 s of a 600 s lifetime, so it is the answer
        // and not the deadline that ends the attempt.
        flow.pollAnswers = {Response::reply(428), Response::reply(410)};
        QVERIFY(flow.begin());
        QVERIFY(flow.advance(3s));
        QVERIFY(flow.advance(3s));
        QCOMPARE(flow.kind(), Kind::Expired);
        // An expired attempt must not leave a wait behind that would poll again.
        QCOMPARE(flow.clock.pendingCount(), std::size_t(0));
    }

    void pollFailuresNeverChangeTheState()
    {
        LogCapture log;
        Flow flow;
        flow.offerRequest(10, 3);
        // A server error, an approval that lacks its token and a 404: each is a failed poll, and
        // none may end the attempt.
        flow.pollAnswers = {Response::reply(500), Response::json(200, QJsonObject{{"email", kEmail}}),
                            Response::reply(404)};
        QVERIFY(flow.begin());
        for (int poll = 0; poll < 3; ++poll) {
            QVERIFY(flow.advance(3s));
            QCOMPARE(flow.kind(), Kind::Waiting);
        }
        // The polls were at 3, 6 and 9 s. The next would be due at 12 s, so this last second leads
        // to the 10 s deadline instead.
        QVERIFY(flow.advance(1s));
        QCOMPARE(flow.kind(), Kind::Expired);
        QCOMPARE(flow.service.requestCount(kPollPath), 3);
        // Failed polls are expected now and then, so they are logged at debug level, one line
        // each, with the detail masked.
        QCOMPARE(log.texts(kSignin, Level::Debug), QStringList(3, QStringLiteral("Poll failed: <private>")));
        QCOMPARE(flow.account.keychain->count(QStringLiteral("store")), 0);
    }

    void approvalsWithTokensThatCannotBeSentStoreNothing()
    {
        Flow flow;
        flow.offerRequest(20, 3);
        // An empty token, then one whose CR LF would start a new header line if sent, then a
        // usable one. The first two are treated like failed polls, so the interval stays at 3 s.
        flow.pollAnswers = {Response::json(200, approval(QString(), kEmail)),
                            Response::json(200, approval(QStringLiteral("tok\r\nX-Injected: 1"), kEmail)),
                            Response::json(200, approval(kToken, kEmail))};
        QVERIFY(flow.begin());
        for (int poll = 0; poll < 2; ++poll) {
            // The checks run after each bad approval, so a token stored briefly and removed again
            // would still show in the store count.
            QVERIFY(flow.advance(3s));
            QCOMPARE(flow.kind(), Kind::Waiting);
            QCOMPARE(flow.account.keychain->count(QStringLiteral("store")), 0);
            QCOMPARE(flow.account.manager->currentToken(), std::nullopt);
            QCOMPARE(flow.connectCalls, 0);
        }
        // Polling went on, and a sound approval still signs in.
        QVERIFY(flow.advance(3s));
        QCOMPARE(flow.kind(), Kind::SignedIn);
        QCOMPARE(flow.account.keychain->storedToken(), kToken);
    }

    // --- Creating the request

    void aFailedCreationIsShownAndLogged_data()
    {
        QTest::addColumn<Response>("answer");
        QTest::addColumn<Kind>("state");
        QTest::newRow("too many requests") << Response::reply(429) << Kind::RateLimited;
        QTest::newRow("server error") << Response::reply(500) << Kind::Failed;
        // The body is complete, so it is the status alone that makes this a failure: creation must
        // answer 201.
        QTest::newRow("a 200 instead of 201") << Response::json(200, created("d", "u", 60, 5)) << Kind::Failed;
        QJsonObject withoutCode = created("d", "u", 60, 5);
        withoutCode.remove("user_code");
        QTest::newRow("no user code") << Response::json(201, withoutCode) << Kind::Failed;
        QJsonObject unsafePage = created("d", "u", 60, 5);
        // The address comes from the service and would be handed to the browser, so an answer with
        // such a scheme must fail as a whole rather than be opened.
        unsafePage.insert("verification_url", "javascript:alert(1)");
        QTest::newRow("a page that must not be opened") << Response::json(201, unsafePage) << Kind::Failed;
        QTest::newRow("no connection") << Response::close() << Kind::Failed;
    }

    void aFailedCreationIsShownAndLogged()
    {
        QFETCH(Response, answer);
        QFETCH(Kind, state);
        LogCapture log;
        Flow flow;
        flow.service.setResponseOnce("POST", kCreatePath, answer);
        // A request the network layer sends again after a dropped connection meets a
        // dropped connection again.
        flow.service.setFallbackResponse(Response::close());
        QVERIFY(!flow.begin());
        QCOMPARE(flow.kind(), state);
        QVERIFY(flow.opened.isEmpty());
        // A failed creation ends the attempt at once; a pending wait would mean that polling had
        // started without a device code.
        QCOMPARE(flow.clock.pendingCount(), std::size_t(0));
        // The log line is the same for all the rows. What the user is shown differs only through
        // the state, RateLimited for a 429 and Failed for the others.
        QCOMPARE(log.texts(kSignin, Level::Error), QStringList{QStringLiteral("Sign-in request failed: <private>")});
    }

    void aRefusingBrowserLeavesTheCodeShownAndPolling()
    {
        Flow flow;
        flow.browserOpens = false;
        flow.offerRequest(600, 2);
        // False says that the page was not opened, not that the attempt is over. The code is on
        // display, so the user can still open the page by hand, and polling must go on.
        QVERIFY(!flow.begin());
        QCOMPARE(flow.kind(), Kind::Waiting);
        QVERIFY(flow.advance(2s));
        QCOMPARE(flow.service.requestCount(kPollPath), 1);
    }

    // --- Storing and connecting

    void approvalWithoutEmailSignsInWithoutOne()
    {
        Flow flow;
        flow.offerRequest(600, 1);
        // The email is optional in an approval: without it the sign-in still succeeds, and the
        // state carries no address.
        flow.pollAnswers = {Response::json(200, approval(kToken, std::nullopt))};
        QVERIFY(flow.begin());
        QVERIFY(flow.advance(1s));
        QCOMPARE(flow.flow->state(), SignInState::signedIn(std::nullopt));
    }

    void aRefusedTokenIsShown_data()
    {
        // Both rows fail inside storeToken(). The state has to tell them apart, because data of
        // the previous account that cannot be erased is a different problem from a refused write.
        QTest::addColumn<bool>("previousAccountNotErased");
        QTest::addColumn<Kind>("state");
        QTest::newRow("the previous account's data are not erased") << true << Kind::EraseFailed;
        QTest::newRow("the keychain refuses the write") << false << Kind::Failed;
    }

    void aRefusedTokenIsShown()
    {
        QFETCH(bool, previousAccountNotErased);
        QFETCH(Kind, state);
        LogCapture log;
        Flow flow;
        if (previousAccountNotErased) {
            // With the mark set and the erase failing again, storeToken() refuses before it writes
            // anything.
            flow.account.defaults->set(OAuthManager::kErasePendingKey, true);
            flow.account.participant->eraseError = AppError(QStringLiteral("Test.Erase"), 1);
        } else {
            flow.account.keychain->storeError = KeychainError::storeFailed(3);
        }
        flow.offerRequest(600, 1);
        flow.pollAnswers = {Response::json(200, approval(kToken, kEmail))};
        QVERIFY(flow.begin());
        QVERIFY(flow.advance(1s));
        QVERIFY(waitUntil([&] { return flow.kind() == state; }));
        // Storing comes before connecting, so a token that could not be stored must not lead to a
        // connection attempt.
        QCOMPARE(flow.connectCalls, 0);
        QCOMPARE(flow.account.manager->currentToken(), std::nullopt);
        QVERIFY(log.texts(kSignin, Level::Error).contains("Failed to store token: <private>"));
    }

    void aFailedConnectionCanBeRetried()
    {
        Flow flow;
        // The token is stored before this connection fails, which is why it is still current below
        // and a retry needs no new approval.
        flow.connectResult = false;
        flow.offerRequest(600, 1);
        flow.pollAnswers = {Response::json(200, approval(kToken, kEmail))};
        QVERIFY(flow.begin());
        QVERIFY(flow.advance(1s));
        QCOMPARE(flow.flow->state(), SignInState::connectFailed(kEmail));
        QCOMPARE(flow.account.manager->currentToken(), kToken);

        flow.connectResult = true;
        // The retry lasts until the signed-in confirmation is over, not just until the connection
        // stands. Blocking on it here would hang, since virtual time moves only through the
        // advance below.
        const auto retry = TaskProbe<>::start(flow.flow->retryConnect());
        QVERIFY(waitUntil([&] { return flow.kind() == Kind::SignedIn; }));
        QCOMPARE(flow.flow->state(), SignInState::signedIn(kEmail));
        QCOMPARE(flow.connectCalls, 2);
        flow.clock.advance(kConfirmationTime);
        QVERIFY(waitUntil([&] { return retry.isDone(); }));
        QCOMPARE(flow.kind(), Kind::Idle);

        // Outside connectFailed a retry does nothing.
        awaitBlocking(flow.flow->retryConnect());
        QCOMPARE(flow.connectCalls, 2);
        QCOMPARE(flow.kind(), Kind::Idle);
    }

    void theNewestRetryOwnsTheToken()
    {
        Flow flow;
        flow.connectResult = false;
        flow.offerRequest(600, 1);
        flow.pollAnswers = {Response::json(200, approval(kToken, kEmail))};
        QVERIFY(flow.begin());
        QVERIFY(flow.advance(1s));
        QCOMPARE(flow.kind(), Kind::ConnectFailed);

        // Both retries stay unanswered, so the test can settle them in reverse order.
        flow.holdConnect = true;
        const auto first = TaskProbe<>::start(flow.flow->retryConnect());
        const auto second = TaskProbe<>::start(flow.flow->retryConnect());
        QCOMPARE(flow.heldConnects.size(), std::size_t(2));
        // The second retry has taken the token over from the first. An attempt that no longer owns
        // the token must leave it alone.
        QCOMPARE(flow.flow->tokenOwner(), flow.flow->attempt());
        QCOMPARE(flow.kind(), Kind::ConnectFailed);

        // The newer retry is answered first, while the older one is still waiting.
        flow.heldConnects[1].complete(true);
        QVERIFY(waitUntil([&] { return flow.kind() == Kind::SignedIn; }));
        // The first retry's late answer changes nothing and signs nothing out.
        flow.heldConnects[0].complete(false);
        QVERIFY(waitUntil([&] { return first.isDone(); }));
        QCOMPARE(flow.kind(), Kind::SignedIn);
        QCOMPARE(flow.account.manager->currentToken(), kToken);
        // Compare cancelWhileConnectingSignsTheTokenOutAgain, where the outdated attempt does sign
        // out: there no newer attempt has taken over the token.
        QVERIFY(!flow.account.manager->isLogoutInFlight());
    }

    void beginAfterAFailedConnectionLeavesTheTokenAlone()
    {
        Flow flow;
        flow.connectResult = false;
        flow.offerRequest(600, 1);
        flow.pollAnswers = {Response::json(200, approval(kToken, kEmail))};
        QVERIFY(flow.begin());
        QVERIFY(flow.advance(1s));
        QCOMPARE(flow.kind(), Kind::ConnectFailed);

        // Different codes show that the waiting state below belongs to the new request and not to
        // the first one.
        flow.offerRequest(600, 1, QStringLiteral("dev-2"), QStringLiteral("CODE-2"));
        QVERIFY(flow.begin());
        QCOMPARE(flow.flow->state(), SignInState::waiting(QStringLiteral("CODE-2")));
        // Starting again is no sign-out: until another approval arrives, the token of the failed
        // connection stays where it is.
        QCOMPARE(flow.account.manager->currentToken(), kToken);
        QCOMPARE(flow.account.keychain->storedToken(), kToken);
    }

    // --- Races the attempt number settles

    void aSecondBeginSupersedesTheFirst()
    {
        // A held transport lets the first creation be answered after the second has started, an
        // order that a real server would produce only by chance.
        HeldTransport transport;
        Flow flow(transport.transport());
        const auto first = TaskProbe<bool>::start(flow.flow->begin());
        const auto second = TaskProbe<bool>::start(flow.flow->begin());
        QVERIFY(waitUntil([&] { return transport.count() == 2; }));

        // The first creation answer arrives for an attempt that is no longer current.
        transport.answer(0, 201, created("dev-old", "OLD-CODE", 600, 1));
        QVERIFY(waitUntil([&] { return first.isDone(); }));
        QCOMPARE(*first.value(), false);
        // The outdated answer neither shows its code nor opens its page; the state still belongs
        // to the second attempt.
        QCOMPARE(flow.kind(), Kind::Requesting);
        QVERIFY(flow.opened.isEmpty());

        transport.answer(1, 201, created("dev-new", "NEW-CODE", 600, 1));
        QVERIFY(waitUntil([&] { return second.isDone(); }));
        QCOMPARE(*second.value(), true);
        QCOMPARE(flow.flow->state(), SignInState::waiting(QStringLiteral("NEW-CODE")));
        // Exactly one wait: two would mean that the superseded attempt had started polling as
        // well.
        QCOMPARE(flow.clock.pendingCount(), std::size_t(1));

        flow.clock.advance(1s);
        QVERIFY(waitUntil([&] { return transport.count() == 3; }));
        QCOMPARE(transport.path(2), kPollPath);
        // The poll must carry the device code of the second request; the first one's code would
        // ask about the wrong attempt.
        QCOMPARE(transport.calls->at(2).request.body, QByteArray(R"({"device_code":"dev-new"})"));
        // Answered so that the poll is not left hanging when the fixture goes.
        transport.answer(2, 428);
    }

    void cancelWhileWaitingEndsThePollingWithoutARequest()
    {
        Flow flow;
        flow.offerRequest(600, 5);
        QVERIFY(flow.begin());
        flow.flow->cancel();
        QCOMPARE(flow.kind(), Kind::Idle);
        // This is the moment when the first poll would have been due. Any wait left from the
        // cancelled attempt must end here without sending a request.
        flow.clock.advance(5s);
        QCoreApplication::processEvents();
        QCOMPARE(flow.service.requestCount(kPollPath), 0);
        QCOMPARE(flow.clock.pendingCount(), std::size_t(0));
    }

    void anApprovalForACancelledAttemptIsDropped()
    {
        HeldTransport transport;
        Flow flow(transport.transport());
        const auto begin = TaskProbe<bool>::start(flow.flow->begin());
        // This needs no wait beforehand, because begin() reaches the transport before it first
        // suspends. If that changed, call 0 would not exist yet and at() would throw.
        transport.answer(0, 201, created("dev-1", "CODE", 600, 1));
        QVERIFY(waitUntil([&] { return begin.isDone(); }));
        flow.clock.advance(1s);
        QVERIFY(waitUntil([&] { return transport.count() == 2; }));

        // The poll has already gone out, so cancelling cannot stop its answer; the flow has to
        // drop the approval when it arrives.
        flow.flow->cancel();
        transport.answer(1, 200, approval(kToken, kEmail));
        QCoreApplication::processEvents();
        QCOMPARE(flow.kind(), Kind::Idle);
        // The token was not stored, so there is nothing to sign out, unlike in the two tests
        // below, where the cancel comes after storing has begun.
        QCOMPARE(flow.account.keychain->count(QStringLiteral("store")), 0);
        QCOMPARE(flow.account.manager->currentToken(), std::nullopt);
        QCOMPARE(flow.clock.pendingCount(), std::size_t(0));
    }

    void cancelWhileConnectingSignsTheTokenOutAgain()
    {
        Flow flow;
        flow.holdConnect = true;
        flow.offerRequest(600, 1);
        flow.pollAnswers = {Response::json(200, approval(kToken, kEmail))};
        QVERIFY(flow.begin());
        // The clock is advanced directly because Flow::advance() waits for a new pending wait or a
        // change of state, and a held connection brings neither.
        flow.clock.advance(1s);
        QVERIFY(waitUntil([&] { return flow.connectCalls == 1; }));
        // The token is already stored and current, but the flow does not leave the waiting state
        // until the connection has been settled.
        QCOMPARE(flow.kind(), Kind::Waiting);
        QCOMPARE(flow.account.manager->currentToken(), kToken);

        flow.flow->cancel();
        QCOMPARE(flow.kind(), Kind::Idle);
        // Even a successful connection must not sign the user in after a cancel. The attempt still
        // owns the token it stored, so it now has to sign it out.
        flow.heldConnects[0].complete(true);
        // The erase is the last step that a sign-out journals. Waiting for it first matters
        // because isLogoutInFlight() is also false before the sign-out has begun.
        QVERIFY(waitUntil([&] { return flow.account.journal->contains(QStringLiteral("eraseUserData")); }));
        QVERIFY(waitUntil([&] { return !flow.account.manager->isLogoutInFlight(); }));
        QCOMPARE(flow.kind(), Kind::Idle);
        QCOMPARE(flow.account.manager->currentToken(), std::nullopt);
        QCOMPARE(flow.account.keychain->storedToken(), std::nullopt);
        QVERIFY(flow.account.journal->contains(QStringLiteral("revoke ") + kToken));
    }

    void cancelWhileStoringSignsTheTokenOutAgain()
    {
        Flow flow;
        flow.offerRequest(600, 1);
        flow.pollAnswers = {Response::json(200, approval(kToken, kEmail))};
        QVERIFY(flow.begin());
        // Held only after begin(), so that the keychain call caught here is the write of the
        // approved token.
        flow.account.keychain->hold();
        flow.clock.advance(1s);
        QVERIFY(waitUntil([&] { return flow.account.keychain->heldCount() == 1; }));

        flow.flow->cancel();
        // The write was under way when the cancel came and completes after it. The token therefore
        // ends up stored, and the outdated attempt has to remove it with a full sign-out.
        flow.account.keychain->release();
        QVERIFY(waitUntil([&] { return flow.account.journal->contains(QStringLiteral("eraseUserData")); }));
        QVERIFY(waitUntil([&] { return !flow.account.manager->isLogoutInFlight(); }));
        // The cancel is noticed between storing and connecting, so no connection is tried with a
        // token about to be revoked.
        QCOMPARE(flow.connectCalls, 0);
        QCOMPARE(flow.account.manager->currentToken(), std::nullopt);
        QCOMPARE(flow.account.keychain->storedToken(), std::nullopt);
        QCOMPARE(flow.kind(), Kind::Idle);
    }
};

// No GUI application is needed, because the pages go to the recording openURL function and not to
// a real browser.
QTEST_GUILESS_MAIN(SignInFlowTest)
#include "tst_SignInFlow.moc"
