// App links: which links are acted on, what a handled link does in each sign-in state,
// and two links acted on at once. The sign-in service is a loopback server.

#include "Networking/Account/AppLinkRouter.h"
#include "Networking/Account/PendingLink.h"
#include "Networking/Account/SignInFlow.h"
#include "Networking/Account/SystemSignInClock.h"
#include "support/AccountFixture.h"
#include "support/AwaitBlocking.h"
#include "support/HttpTestServer.h"
#include "support/LogCapture.h"
#include "support/TaskProbe.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"

#include <QTest>

using namespace std::chrono_literals;
using Response = HttpTestServer::Response;
using Kind = SignInState::Kind;

namespace {

// The request that begins a sign-in. Counting its arrivals tells the tests whether a link started
// one.
const QString kCreatePath = QStringLiteral("/api/mac/login-requests");

// Finishes without suspending and reports success, so connecting never holds up a sign-in in these
// tests.
QCoro::Task<bool> connected()
{
    co_return true;
}

// Puts the link router on top of a sign-in flow that talks to the loopback server and waits on a
// virtual clock. Tests act through open() and then read the shown counter, the request count and
// the flow's state.
struct Router {
    Router()
    {
        // The standing answer to a sign-in request. The user code comes back in the waiting state
        // as "CODE-1", and the interval of 5 is what the expiry test advances the clock by.
        service.setResponse("POST", kCreatePath,
                            Response::json(201,
                                           QJsonObject{{"device_code", "dev"},
                                                       {"user_code", "CODE-1"},
                                                       {"verification_url", "https://wendelbrook.example/device"},
                                                       {"expires_in", 600},
                                                       {"interval", 5}}));
        SignInFlow::Dependencies dependencies;
        dependencies.client = MacLoginClient(service.url());
        dependencies.clock = std::make_shared<SystemSignInClock>(clock.nowFunction(), clock.scheduler());
        dependencies.oauthManager = account.manager.get();
        dependencies.openURL = [](const QUrl &) { return true; };
        dependencies.connect = [] { return connected(); };
        // The flow must exist before the router, which is handed a reference to it.
        signIn = std::make_unique<SignInFlow>(std::move(dependencies));
        // The callback only counts how often the app would be brought forward. It captures this,
        // so the fixture must stay where it was built.
        router = std::make_unique<AppLinkRouter>(*account.manager, *signIn, [this] { ++shown; });
    }

    ~Router()
    {
        // The reverse of construction: the router refers to the flow, so it goes first.
        router.reset();
        signIn.reset();
        // The flow's waits end when it goes; let them finish before their clock goes.
        QCoreApplication::processEvents();
    }

    // Blocks until the routing task has ended, so the checks that follow can read the results
    // without waiting.
    void open(const QString &link) { awaitBlocking(router->open(link)); }
    int signInRequests() const { return service.requestCount(kCreatePath); }

    HttpTestServer service;
    VirtualClock clock;
    AccountFixture account;
    std::unique_ptr<SignInFlow> signIn;
    std::unique_ptr<AppLinkRouter> router;
    int shown = 0;
};

} // namespace

// Lets the server's answers be used as a test column.
Q_DECLARE_METATYPE(HttpTestServer::Response)

class AppLinkRouterTest : public QObject {
    Q_OBJECT

private slots:
    // A link is acted on only if its scheme is exactly "wendelbrook" and its host exactly "open".
    // The logged line names the host alone, or says that there is none.
    void otherLinksAreLoggedAndIgnored_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("line");
        QTest::newRow("another host") << "wendelbrook://settings"
                                      << "Ignored link to settings";
        QTest::newRow("no host") << "wendelbrook:open"
                                 << "Ignored link to no host";
        // The host is the right one here, so only the scheme can cause the refusal.
        QTest::newRow("another scheme") << "https://open/"
                                        << "Ignored link to open";
        // With three slashes the host is empty and "open" becomes the path, which does not count.
        QTest::newRow("host as path") << "wendelbrook:///open"
                                      << "Ignored link to no host";
        // Scheme and host compare exactly, as the link wrote them; QUrl alone would read
        // every one of these as "wendelbrook://open".
        QTest::newRow("host capitalised") << "wendelbrook://Open"
                                          << "Ignored link to Open";
        QTest::newRow("in capitals") << "WENDELBROOK://OPEN"
                                     << "Ignored link to OPEN";
        QTest::newRow("scheme capitalised") << "Wendelbrook://open"
                                            << "Ignored link to open";
        // User, port and path are left out of the logged host, while its capitals are kept.
        QTest::newRow("capitalised host with user and port") << "wendelbrook://me@oPen:80/x"
                                                             << "Ignored link to oPen";
    }

    void otherLinksAreLoggedAndIgnored()
    {
        QFETCH(QString, link);
        QFETCH(QString, line);
        LogCapture log;
        Router router;
        router.open(link);
        // Compares the whole list, so a second Info line in this category would fail as well.
        QCOMPARE(log.texts(QStringLiteral("app"), Logger::LogLevel::Info), QStringList{line});
        QCOMPARE(router.shown, 0);
        // No storage operation at all: a link is refused before anyone looks for a token.
        QCOMPARE(router.account.keychain->operations(), QStringList());
        QCOMPARE(router.signInRequests(), 0);
    }

    // Only scheme and host decide; a port, path, query or fragment after them changes nothing.
    void anOpenLinkWhileSignedOutStartsSignIn_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("bare") << "wendelbrook://open";
        QTest::newRow("with path, query and fragment") << "wendelbrook://open/welcome?from=web#top";
        QTest::newRow("with query only") << "wendelbrook://open?from=web";
        QTest::newRow("with a port") << "wendelbrook://open:1/";
    }

    void anOpenLinkWhileSignedOutStartsSignIn()
    {
        QFETCH(QString, link);
        Router router;
        router.open(link);
        QCOMPARE(router.shown, 1);
        QCOMPARE(router.signInRequests(), 1);
        QCOMPARE(router.signIn->state(), SignInState::waiting(QStringLiteral("CODE-1")));
    }

    void anOpenLinkWhileSignedInOnlyBringsTheAppForward()
    {
        Router router;
        // The token enters the storage after the account manager was built, so the manager must
        // pick it up later for currentToken() below to return it.
        router.account.keychain->setStoredToken(QStringLiteral("tok"));
        router.open(QStringLiteral("wendelbrook://open"));
        QCOMPARE(router.shown, 1);
        QCOMPARE(router.account.manager->currentToken(), QStringLiteral("tok"));
        QCOMPARE(router.signInRequests(), 0);
        // The flow was never touched: a present token means that no sign-in begins.
        QCOMPARE(router.signIn->state().kind(), Kind::Idle);
    }

    void aSignInUnderWayIsNotRestarted()
    {
        Router router;
        router.open(QStringLiteral("wendelbrook://open"));
        QCOMPARE(router.signIn->state().kind(), Kind::Waiting);
        router.open(QStringLiteral("wendelbrook://open"));
        // The second link still brings the app forward, but the request count stays at 1, so the
        // code on display remains valid.
        QCOMPARE(router.shown, 2);
        QCOMPARE(router.signInRequests(), 1);
    }

    // Both are states in which a sign-in has ended without a token; a new link must begin again
    // instead of treating them as under way.
    void anEndedSignInIsStartedAgain_data()
    {
        QTest::addColumn<Response>("firstAnswer");
        QTest::addColumn<Kind>("endedIn");
        QTest::newRow("failed") << Response::reply(500) << Kind::Failed;
        QTest::newRow("rate limited") << Response::reply(429) << Kind::RateLimited;
    }

    void anEndedSignInIsStartedAgain()
    {
        QFETCH(Response, firstAnswer);
        QFETCH(Kind, endedIn);
        Router router;
        // Applies to the first request only. The second gets the fixture's standing 201 answer,
        // which is why the flow then reaches Waiting.
        router.service.setResponseOnce("POST", kCreatePath, firstAnswer);
        router.open(QStringLiteral("wendelbrook://open"));
        QCOMPARE(router.signIn->state().kind(), endedIn);
        router.open(QStringLiteral("wendelbrook://open"));
        QCOMPARE(router.signInRequests(), 2);
        QCOMPARE(router.signIn->state().kind(), Kind::Waiting);
    }

    void anExpiredSignInIsStartedAgain()
    {
        Router router;
        // Creating the request still succeeds; it is the later poll that is answered with 410,
        // which ends the sign-in as expired.
        router.service.setResponse("POST", QStringLiteral("/api/mac/login-requests/poll"), Response::reply(410));
        router.open(QStringLiteral("wendelbrook://open"));
        // Makes the first poll due, as the server asked for an interval of 5 seconds. The poll
        // itself travels over a real loopback connection, so its result has to be waited for.
        router.clock.advance(5s);
        QVERIFY(waitUntil([&] { return router.signIn->state().kind() == Kind::Expired; }));
        router.open(QStringLiteral("wendelbrook://open"));
        QCOMPARE(router.signInRequests(), 2);
    }

    void twoLinksAtOnceStartOneSignIn()
    {
        Router router;
        // Both tasks are started before either is waited for, so the second link can arrive while
        // the first is still being handled. Calling the fixture's open() twice would run them one
        // after the other.
        const auto first = TaskProbe<>::start(router.router->open(QStringLiteral("wendelbrook://open")));
        const auto second = TaskProbe<>::start(router.router->open(QStringLiteral("wendelbrook://open?again")));
        QVERIFY(waitUntil([&] { return first.isDone() && second.isDone(); }));
        QCOMPARE(router.shown, 2);
        // Both links show the app, but together they send one request: the second must notice the
        // sign-in that the first has begun.
        QCOMPARE(router.signInRequests(), 1);
    }

    void linksHeldDuringStartUpOpenOnceWithTheLatest()
    {
        Router router;
        QStringList routed;
        // Blocks inside the callback, so the sign-in request has been made by the time markReady()
        // returns.
        PendingLink pending([&](const QString &link) {
            routed.append(link);
            awaitBlocking(router.router->open(link));
        });
        pending.deliver(QStringLiteral("wendelbrook://open?first"));
        // Replaces the first link instead of queueing behind it; only the latest one is kept.
        pending.deliver(QStringLiteral("wendelbrook://open?second"));
        // Nothing is routed until markReady(), however many links have been delivered.
        QCOMPARE(router.signInRequests(), 0);
        pending.markReady();
        QCOMPARE(routed, QStringList{QStringLiteral("wendelbrook://open?second")});
        QCOMPARE(router.signInRequests(), 1);
    }
};

// Runs the tests under a QCoreApplication, which gives them an event loop without needing a
// display.
QTEST_GUILESS_MAIN(AppLinkRouterTest)
#include "tst_AppLinkRouter.moc"
