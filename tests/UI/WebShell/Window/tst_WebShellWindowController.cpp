// The web-app window for real: Qt WebEngine offscreen against a loopback service that
// mints codes, redeems them with a session cookie and serves the web app's pages. The
// hand-off on the wire, the login loop, the failure screens, links leaving the window,
// a renderer crash and a close that forgets the web session.

#include "Config/AppConfig.h"
#include "Networking/AccountApi/WebSessionCodeClient.h"
#include "Settings/UserDefaults.h"
#include "UI/WebShell/Views/WebShellFramePlacement.h"
#include "UI/WebShell/Window/WebShellWindowController.h"
#include "support/HttpTestServer.h"
#include "support/LogCapture.h"
#include "support/Screenshots.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QScreen>
#include <QQuickItem>
#include <QQuickWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

using namespace std::chrono_literals;
using Response = HttpTestServer::Response;

namespace {

const QString kCodesPath = QStringLiteral("/api/mac/web-session-codes");
const QString kRedeemPath = QStringLiteral("/mac/web-session");
// Holds characters that mean something in a form body, so a code sent without escaping would
// arrive changed.
const QByteArray kCode = "a+b=c&d e";

// Title and body go in as they are, without escaping. Tests can read the title back to tell which
// page the window shows.
QByteArray page(const QByteArray &title, const QByteArray &body = {})
{
    return "<!doctype html><html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

// Wires a real controller to the loopback service. show() leads from the token to a POST for a
// code, a POST that redeems it, a redirect with the session cookie, and the dashboard, at which
// point the phase is ready. Tests replace single answers before the step that needs them, and read
// what the controller asked of the desktop from the lists and counters.
struct Harness {
    HttpTestServer server;
    QTemporaryDir folder;
    // The store lives in a temporary folder, so saved frames start empty for each Harness and the
    // user's own settings are not touched.
    std::unique_ptr<UserDefaults> frames;
    QList<ActivationPolicy::Policy> policies;
    QList<QUrl> opened;
    int signIns = 0;
    int signOuts = 0;
    // No value stands for a signed-out user. It is read when a code is wanted, so a test can still
    // change it after the Harness is built.
    std::optional<QString> token = QStringLiteral("bearer-7");
    // Declared last and so destroyed first, while the server, the frame store and the counters its
    // callbacks write to still exist.
    std::unique_ptr<WebShellWindowController> controller;

    Harness()
    {
        frames = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("frames.json")));
        server.setResponse("POST", kCodesPath, Response::json(201, QJsonObject{{"code", QString::fromUtf8(kCode)}}));
        HttpHeaders cookie;
        cookie.append("Set-Cookie", "session=s1; Path=/; HttpOnly");
        Response redeemed = Response::redirect(302, QStringLiteral("/dashboard"));
        // The cookie comes with the redirect itself, so the engine already holds it when it
        // follows on to the dashboard.
        redeemed.headers.append("Set-Cookie", "session=s1; Path=/; HttpOnly");
        server.setResponse("POST", kRedeemPath, redeemed);
        // The link opens a new window and has an id so that linksLeavingTheAppGoToTheDesktop() can
        // click it by script.
        server.setResponse(
            "GET", QStringLiteral("/dashboard"),
            Response::reply(200, page("Dashboard", "<a id=people target=_blank href=/people>People</a>"), html()));
        server.setResponse("GET", QStringLiteral("/users/log-in"), Response::reply(200, page("Log in"), html()));
        // Browser engines ask for this icon on their own, so it gets a plain answer.
        server.setResponse("GET", QStringLiteral("/favicon.ico"), Response::reply(404));

        WebShellWindowController::Options options;
        // A borrowed pointer; the Harness keeps the store, and a test may write a frame into it
        // before show().
        options.frameStore = frames.get();
        options.setActivationPolicy = [this](ActivationPolicy::Policy policy) { policies.append(policy); };
        options.openExternally = [this](const QUrl &url) { opened.append(url); };
        options.signIn = [this] { ++signIns; };
        options.signOut = [this] { ++signOuts; };
        // The token source is a coroutine that answers without waiting for anything, and it reads
        // the member afresh on each call.
        WebShellHandoff handoff(WebSessionCodeClient(server.url()),
                                [this]() -> QCoro::Task<std::optional<QString>> { co_return token; });
        controller = std::make_unique<WebShellWindowController>(std::move(handoff), WebShellPolicy(server.url()),
                                                                std::move(options));
    }

    // Static so that tests can build their own page answers with the same headers.
    static HttpHeaders html()
    {
        HttpHeaders headers;
        headers.append("Content-Type", "text/html; charset=utf-8");
        return headers;
    }

    // The model belongs to the controller and not to the window, so the phase can be read after
    // the window has closed.
    WebShellPhase phase() const { return controller->model().phase(); }

    // Returns at once if the phase is already the wanted one. Waiting for ready after a retry
    // therefore means something only because the retry leaves the old phase first. False means 20
    // s went by.
    bool waitForPhase(WebShellPhase wanted)
    {
        return waitUntil([&] { return phase() == wanted; }, 20s);
    }

    QString runScript(const QString &script)
    {
        QString result;
        bool done = false;
        // The engine answers from another process through the event loop, so the method keeps the
        // loop running until the callback has set done.
        controller->page()->runJavaScript(script, [&](const QVariant &value) {
            result = value.toString();
            done = true;
        });
        waitUntil([&] { return done; }, 10s);
        // A script without a value, such as a click, gives an empty string; so does a wait that
        // ran out.
        return result;
    }
};

} // namespace

class tst_WebShellWindowController : public QObject {
    Q_OBJECT

private slots:
    void opensTheDashboardAfterTheHandoff()
    {
        Harness h;
        h.controller->show();

        QVERIFY(h.controller->window());
        // The offscreen screen is lower than the window's first size: it opens inside it,
        // with room for the title bar a window manager would add.
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // Confirms the premise: on a screen taller than the first size, the fit check below would
        // prove nothing.
        QVERIFY(available.height() < WebShellWindow::kInitialSize.height());
        // geometry() leaves out the title bar and borders, so their assumed margins are added
        // before asking whether the whole frame fits.
        QVERIFY(available.contains(
            h.controller->window()->geometry().marginsAdded(WebShellFramePlacement::kUnknownDecorations)));
        QCOMPARE(h.controller->window()->minimumSize(), QSize(720, 480));
        QCOMPARE(h.controller->window()->windowTitle(), QStringLiteral("Wendelbrook"));
        // Exactly one change of policy, to Regular, made by the time show() returns.
        QCOMPARE(h.policies, QList{ActivationPolicy::Policy::Regular});
        QVERIFY(h.controller->window()->overlay()->isVisible());
        // An item here means the overlay's QML did load; a visible widget alone would not show
        // that.
        QVERIFY(h.controller->window()->overlayItem());
        // An off-the-record profile keeps cookies in memory only, which is what lets closing the
        // window forget the session.
        QVERIFY(h.controller->page()->profile()->isOffTheRecord());
        QVERIFY(h.controller->page()->profile()->httpUserAgent().endsWith(QStringLiteral(" WendelbrookMac/")
                                                                          + AppConfig::buildNumber()));

        QVERIFY(h.waitForPhase(WebShellPhase::ready()));
        QVERIFY(!h.controller->window()->overlay()->isVisible());
        // The address is the one after the redirect, not the redeem path that was posted to.
        QCOMPARE(h.controller->page()->url().path(), QStringLiteral("/dashboard"));

        const auto codes = h.server.requests(kCodesPath);
        // A hand-off that goes well costs exactly one code.
        QCOMPARE(codes.size(), 1);
        QCOMPARE(codes[0].header("Authorization"), QByteArray("Bearer bearer-7"));
        QCOMPARE(codes[0].header("Accept"), QByteArray("application/json"));
        QVERIFY(codes[0].body.isEmpty());

        const auto redeems = h.server.requests(kRedeemPath);
        QCOMPARE(redeems.size(), 1);
        QCOMPARE(redeems[0].method, QByteArray("POST"));
        // The plus becomes %2B, the equals sign %3D, the ampersand %26 and the space %20. Left
        // bare, the ampersand would end the code after "a+b=c", and a form parser would read the
        // plus as a space.
        QCOMPARE(redeems[0].body, QByteArray("code=a%2Bb%3Dc%26d%20e&return_to=%2Fdashboard"));
        QCOMPARE(redeems[0].header("x-wendelbrook-shell"), QByteArray("1"));
        QCOMPARE(redeems[0].header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        // The bearer token goes to the code request only; the web engine's own requests must not
        // carry it.
        QVERIFY(!redeems[0].header("Authorization"));
        QVERIFY(redeems[0].header("User-Agent")->endsWith("WendelbrookMac/" + AppConfig::buildNumber().toUtf8()));
        const auto dashboards = h.server.requests(QStringLiteral("/dashboard"));
        QCOMPARE(dashboards.size(), 1);
        // The cookie set by the redirect has to be on the very next request.
        QCOMPARE(dashboards[0].header("Cookie"), QByteArray("session=s1"));

        // Showing it again brings the window forward and mints nothing: a new hand-off would
        // have put the window back to loading before the call returned.
        h.controller->show();
        QCOMPARE(h.phase(), WebShellPhase::ready());
        QCOMPARE(h.server.requestCount(kCodesPath), 1);
        // Still the one entry from the first show(), so the policy was not set again.
        QCOMPARE(h.policies.size(), 1);
    }

    void theLoginPageAsksForOneFreshCodeThenFails()
    {
        Harness h;
        // The trailing slash is deliberate here: the login page has to be recognised in this form
        // too, not only as /users/log-in.
        h.server.setResponse("POST", kRedeemPath, Response::redirect(302, QStringLiteral("/users/log-in/")));
        LogCapture log;
        h.controller->show();

        QVERIFY(h.waitForPhase(WebShellPhase::failed(WebShellFailure::Looped)));
        // The first landing on the login page buys one fresh code, and the second ends in failure,
        // hence two.
        QCOMPARE(h.server.requestCount(kCodesPath), 2);
        // The navigation is stopped before it reaches the wire, so the login page is never
        // fetched.
        QCOMPARE(h.server.requestCount(QStringLiteral("/users/log-in/")), 0);
        QVERIFY(h.controller->window()->overlay()->isVisible());
        // A login loop gets its own screen but is not logged as an error.
        QVERIFY(log.texts(QStringLiteral("web-shell"), Logger::LogLevel::Error).isEmpty());

        // Retry starts a fresh hand-off, with its extra code again.
        h.server.setResponse("POST", kRedeemPath, Response::redirect(302, QStringLiteral("/dashboard")));
        h.controller->retry();
        QVERIFY(h.waitForPhase(WebShellPhase::ready()));
        // Two codes from the looped attempt and one from the retry.
        QCOMPARE(h.server.requestCount(kCodesPath), 3);
    }

    void redeemAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("codes");
        QTest::addColumn<int>("failure");
        // A 401 counts like the login page: one fresh code, then Looped. The other statuses fail
        // on the first answer, so they use a single code.
        QTest::newRow("401 twice") << 401 << 2 << int(WebShellFailure::Looped);
        QTest::newRow("429") << 429 << 1 << int(WebShellFailure::RateLimited);
        QTest::newRow("500") << 500 << 1 << int(WebShellFailure::Unavailable);
        QTest::newRow("400") << 400 << 1 << int(WebShellFailure::Unavailable);
    }

    void redeemAnswers()
    {
        QFETCH(int, status);
        QFETCH(int, codes);
        QFETCH(int, failure);
        Harness h;
        // A body the engine would show: the overlay must stay over it.
        h.server.setResponse("POST", kRedeemPath, Response::reply(status, page("Refused"), Harness::html()));
        h.controller->show();

        // The status decides the failure even though the answer has a page body that the engine
        // could load.
        QVERIFY(h.waitForPhase(WebShellPhase::failed(WebShellFailure(failure))));
        QCOMPARE(h.server.requestCount(kCodesPath), codes);
        QVERIFY(h.controller->window()->overlay()->isVisible());
    }

    void codeRequestAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("signsIn");
        // A 401 to the code request concerns the bearer token, so no retry can help and the user
        // has to sign in. A 429 leaves the token good and only shows the failure screen.
        QTest::newRow("token refused") << 401 << true;
        QTest::newRow("rate limited") << 429 << false;
    }

    void codeRequestAnswers()
    {
        QFETCH(int, status);
        QFETCH(bool, signsIn);
        Harness h;
        h.server.setResponse("POST", kCodesPath, Response::reply(status));
        h.controller->show();

        if (signsIn) {
            // The window is checked right after the sign-in call is seen, which shows that it had
            // closed by then.
            QVERIFY(waitUntil([&] { return h.signIns == 1; }, 10s));
            // Closed first, back to the tray alone.
            QVERIFY(!h.controller->window());
            // The extra parentheses keep the comma inside the braces from splitting the macro's
            // arguments.
            QCOMPARE(h.policies, (QList{ActivationPolicy::Policy::Regular, ActivationPolicy::Policy::Accessory}));
        } else {
            QVERIFY(h.waitForPhase(WebShellPhase::failed(WebShellFailure::RateLimited)));
            QCOMPARE(h.signIns, 0);
        }
        // Without a code there is nothing to redeem, so neither row may reach the second step.
        QCOMPARE(h.server.requestCount(kRedeemPath), 0);
    }

    void signedOutClosesAndSignsIn()
    {
        Harness h;
        // Works after construction because the hand-off reads the token only when it needs it.
        h.token.reset();
        h.controller->show();
        QVERIFY(waitUntil([&] { return h.signIns == 1; }, 10s));
        QVERIFY(!h.controller->window());
        // Counted over all paths: without a token, not even a code is requested.
        QCOMPARE(h.server.requestCount(), 0);
    }

    void aPageFailureShowsUnavailable()
    {
        Harness h;
        // The redeem post's redirect leads to a page whose connection is cut.
        h.server.setResponse("GET", QStringLiteral("/dashboard"), Response::close());
        LogCapture log;
        h.controller->show();
        QVERIFY(h.waitForPhase(WebShellPhase::failed(WebShellFailure::Unavailable)));
        const QStringList errors = log.texts(QStringLiteral("web-shell"), Logger::LogLevel::Error);
        // One line for one failure. Only its start is compared below, because the rest depends on
        // the failure.
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors[0].startsWith(QStringLiteral("Page failed to load: ")));
    }

    void anErrorPageOfTheAppIsShownAsThePage()
    {
        Harness h;
        // The same status means Unavailable when the redeem step gives it. Here it comes from the
        // app's own page after a good hand-off, so the page is shown as it is.
        h.server.setResponse("GET", QStringLiteral("/dashboard"),
                             Response::reply(500, page("Something broke"), Harness::html()));
        h.controller->show();
        QVERIFY(h.waitForPhase(WebShellPhase::ready()));
        // The title is read from the live document, which rules out an error page made by the
        // engine.
        QCOMPARE(h.runScript(QStringLiteral("document.title")), QStringLiteral("Something broke"));
    }

    void linksLeavingTheAppGoToTheDesktop()
    {
        Harness h;
        h.controller->show();
        QVERIFY(h.waitForPhase(WebShellPhase::ready()));

        // A new-window link to the web app itself still goes to the browser.
        h.runScript(QStringLiteral("document.getElementById('people').click()"));
        // The request reaches the controller through the event loop after the script has returned,
        // hence the wait.
        QVERIFY(waitUntil([&] { return h.opened.size() == 1; }, 10s));
        QCOMPARE(h.opened[0], h.server.url(QStringLiteral("/people")));

        h.runScript(QStringLiteral("window.open('mailto:help@example.org')"));
        QVERIFY(waitUntil([&] { return h.opened.size() == 2; }, 10s));
        QCOMPARE(h.opened[1], QUrl(QStringLiteral("mailto:help@example.org")));

        // Main-frame navigations: another origin to the browser, tel and file dropped;
        // the window stays on its page.
        h.runScript(QStringLiteral("location.href = 'https://elsewhere.example/x'"));
        QVERIFY(waitUntil([&] { return h.opened.size() == 3; }, 10s));
        QCOMPARE(h.opened[2], QUrl(QStringLiteral("https://elsewhere.example/x")));
        // Nothing can be waited for when a navigation is dropped, so these two are checked through
        // the one that follows them.
        h.runScript(QStringLiteral("location.href = 'tel:+15551234'"));
        h.runScript(QStringLiteral("location.href = 'file:///etc/hostname'"));
        // Navigations are decided in the order the page starts them: once a later one has
        // gone to the browser, the two before it were dropped.
        h.runScript(QStringLiteral("location.href = 'https://elsewhere.example/y'"));
        QVERIFY(waitUntil([&] { return h.opened.size() == 4; }, 10s));
        // Had the tel or file address been passed on, it would have taken this fourth place.
        QCOMPARE(h.opened[3], QUrl(QStringLiteral("https://elsewhere.example/y")));
        QCOMPARE(h.controller->page()->url().path(), QStringLiteral("/dashboard"));
        QCOMPARE(h.phase(), WebShellPhase::ready());
        // The link went to the browser alone; the window did not load it as well.
        QCOMPARE(h.server.requestCount(QStringLiteral("/people")), 0);
    }

    void aRetryDropsTheLoadInFlight()
    {
        Harness h;
        // The delay keeps the dashboard loading long enough for the retry to come in the middle of
        // it.
        h.server.setResponse("GET", QStringLiteral("/dashboard"),
                             Response::reply(200, page("Dashboard"), Harness::html()).after(300ms));
        h.controller->show();
        // The request has arrived but its answer is still waiting, so a load is surely in flight
        // when retry() is called.
        QVERIFY(waitUntil([&] { return h.server.requestCount(QStringLiteral("/dashboard")) == 1; }, 10s));

        // The next code comes late: the end of the earlier step's page must not make the
        // window ready meanwhile. The window's phase is read as each load ends, after the
        // controller has heard of it.
        QList<std::pair<QString, WebShellPhase>> ends;
        // Slots run in the order they were connected, and the controller connected first, so the
        // phase read here already includes its reaction. Each status other than started is
        // recorded, whether the old load finished or was stopped.
        connect(h.controller->page(), &QWebEnginePage::loadingChanged, this, [&](const QWebEngineLoadingInfo &info) {
            if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                ends.append({info.url().path(), h.phase()});
        });
        h.server.setResponseOnce("POST", kCodesPath, Response::json(201, QJsonObject{{"code", "second"}}).heldBack());
        h.controller->retry();
        QVERIFY(waitUntil([&] { return !ends.isEmpty(); }, 10s));
        QCOMPARE(ends.first().first, QStringLiteral("/dashboard"));
        // If the controller had taken the old page's end for its own, the phase would be ready
        // here.
        QCOMPARE(ends.first().second, WebShellPhase::loading());
        // The held answer can be released only once its request is in; releaseHeld() then reports
        // the one it let go.
        QVERIFY(waitUntil([&] { return h.server.requestCount(kCodesPath) == 2; }, 10s));
        QCOMPARE(h.server.releaseHeld(), 1);
        QVERIFY(h.waitForPhase(WebShellPhase::ready()));
        // The last redeem must carry the new code, not the one from the dropped attempt.
        QCOMPARE(h.server.requests(kRedeemPath).last().body, QByteArray("code=second&return_to=%2Fdashboard"));
    }

    void aRendererCrashReloadsTheAppPage()
    {
        Harness h;
        LogCapture log;
        h.controller->show();
        QVERIFY(h.waitForPhase(WebShellPhase::ready()));

        // The signal is emitted by hand, so the controller's reaction is tested without killing a
        // renderer process.
        emit h.controller->page()->renderProcessTerminated(QWebEnginePage::CrashedTerminationStatus, 1);
        QVERIFY(waitUntil([&] { return h.server.requestCount(QStringLiteral("/dashboard")) == 2; }, 10s));
        // The session cookie outlives the renderer, so loading the page again is enough and no new
        // code is minted.
        QCOMPARE(h.server.requestCount(kCodesPath), 1);
        QCOMPARE(log.texts(QStringLiteral("web-shell"), Logger::LogLevel::Error),
                 QStringList{QStringLiteral("Web content process ended")});
    }

    void closingForgetsTheWebSession()
    {
        Harness h;
        h.controller->show();
        QVERIFY(h.waitForPhase(WebShellPhase::ready()));
        // Read while the window exists, to compare with the second window at the end.
        const QRect closedAt = h.controller->window()->geometry();
        QCOMPARE(h.server.requests(QStringLiteral("/dashboard")).last().header("Cookie"), QByteArray("session=s1"));

        h.controller->closeWindow();
        QVERIFY(!h.controller->window());
        // The phase has to fall back to loading here; otherwise the wait after the next show()
        // would pass at once on the old ready.
        QCOMPARE(h.phase(), WebShellPhase::loading());
        QCOMPARE(h.policies.last(), ActivationPolicy::Policy::Accessory);

        // The next opening needs a new code, and carries no cookie of the last one.
        h.server.setResponse("POST", kRedeemPath, Response::redirect(302, QStringLiteral("/dashboard")));
        // The redirect now sets no cookie, so one seen in the requests below could only have come
        // from the first session.
        h.controller->show();
        QVERIFY(h.waitForPhase(WebShellPhase::ready()));
        QCOMPARE(h.server.requestCount(kCodesPath), 2);
        const auto redeems = h.server.requests(kRedeemPath);
        QCOMPARE(redeems.size(), 2);
        // Checked on both requests, since a kept cookie would be sent with the redeem post as well
        // as with the page.
        QVERIFY(!redeems[1].header("Cookie"));
        QVERIFY(!h.server.requests(QStringLiteral("/dashboard")).last().header("Cookie"));
        // The frame of the first window came back.
        QCOMPARE(h.controller->window()->geometry(), closedAt);
    }

    // A saved frame that does not fit the screen (as an older build left it, decorations
    // and all, or one from a larger screen) opens inside the screen; the older form of
    // the frame reads as none.
    void aSavedFrameOpensOnlyWhereItFits_data()
    {
        // A QVariant, so that each row's value goes into the store just as it is given.
        QTest::addColumn<QVariant>("stored");
        // With its margins this frame starts at y = -10 - 22 = -32 and is 829 + 22 + 1 = 852 px
        // high, so it sticks out above the screen.
        QTest::newRow("taller than the screen, above its top")
            << QVariant(WebShellFramePlacement::write({QRect(0, -10, 1280, 829), QMargins(1, 22, 1, 1)}));
        QTest::newRow("the older form") << QVariant(QByteArray::fromBase64(
            "AdnQywADAAAAAAAAAAAAAAAABQEAAANMAAAAAQAAABQAAAUAAAADRwAAAAAAAAAABQAAAAABAAAAFAAABQAAAANH"));
    }

    void aSavedFrameOpensOnlyWhereItFits()
    {
        QFETCH(QVariant, stored);
        Harness h;
        // Has to be in the store before show(), which reads it to place the window. The key must
        // match the controller's own, or the test would only see the default placement.
        h.frames->set(QStringLiteral("windowFrame.WendelbrookAppWindow"), stored);
        h.controller->show();
        QVERIFY(h.controller->window());
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect area = h.controller->window()->geometry();
        // With a 22 px title bar, a window whose content starts at y = 22 just fits under a screen
        // top of 0; at y = 21 it would fail.
        QVERIFY2(available.contains(area.marginsAdded(QMargins(1, 22, 1, 1))),
                 qPrintable(QStringLiteral("opened at %1,%2 %3x%4")
                                .arg(area.x())
                                .arg(area.y())
                                .arg(area.width())
                                .arg(area.height())));
        // Fitting the frame to the screen must not shrink it below the window's minimum size.
        QVERIFY(area.width() >= 720 && area.height() >= 480);
        QVERIFY(h.waitForPhase(WebShellPhase::ready()));
        QVERIFY(h.controller->window());
    }
};

// Written out instead of using QTEST_MAIN because the first two calls have to come before the
// QApplication is constructed.
int main(int argc, char *argv[])
{
    WebShellWindowController::prepareApplication();
    Screenshots::useSoftwareRenderer();
    QApplication app(argc, argv);
    tst_WebShellWindowController test;
    // qExec() returns the number of failed tests, so the process exits with 0 only when they all
    // pass.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_WebShellWindowController.moc"
