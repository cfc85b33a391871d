/*
 * Runs an updater against a signed feed served over HTTP while a virtual clock replaces its
 * timers. A test sets up the feed and flags on a Fixture, calls make() to build the updater with
 * callbacks into that fixture, then starts a check by advancing the clock or as the user. The
 * timers are virtual but the exchanges are real, so results are awaited with waitUntil. The
 * callbacks only record what the updater asked for (opened pages, started programs, terminations),
 * and the tests compare those records with the window state, the pending mark and the files on
 * disk.
 */
#include "Install/Relaunch.h"
#include "Networking/Transport/NetworkHttpTransport.h"
#include "Preferences/LoginItemService.h"
#include "Preferences/PreferencesManager.h"
#include "Settings/UserDefaults.h"
#include "Updates/AppUpdater.h"

#include "support/HttpTestServer.h"
#include "support/LogCapture.h"
#include "support/UpdateFeedSigner.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using Kind = UpdateWindowState::Kind;

namespace {

// The promised schedule, written out so that a figure changed by mistake in the code fails here:
// the first check 30 s after start, then one every 24 hours, and 2 s after a change of channel.
constexpr std::chrono::milliseconds kFirstCheckDelay = 30s;
constexpr std::chrono::milliseconds kCheckInterval = 24h;
constexpr std::chrono::milliseconds kChannelChangeDelay = 2s;

// Stands in for the login item that PreferencesManager is given: it reports "off" and ignores
// changes, so a test run leaves the machine's login settings alone.
class NoLoginItem : public LoginItemService {
public:
    bool isEnabled() const override { return false; }
    bool needsApproval() const override { return false; }
    void openApprovalSettings() override { }
    void setEnabled(bool) override { }
};

// The feed's transport as the updater uses it, counting the exchanges it starts and the
// answers it hands back: what the updater asked for and took in, without waiting on the wire.
QCoro::Task<HttpResponse> counted(HttpTransport transport, HttpRequest request, int *started, int *answered)
{
    // A QCoro task runs at once up to its first suspension, so this count rises within the call
    // itself. A test can therefore read 0 straight after advancing the clock, without waiting.
    ++*started;
    // Transport and request are taken by value, so the coroutine's frame keeps them alive while it
    // is suspended. The two counters are pointers into the Fixture, which has to outlive the
    // exchange.
    HttpResponse response = co_await transport(std::move(request));
    // Reached once the transport has returned a response, whatever its status.
    // cancellingACheckDropsItsAnswer waits on this count to know that the reply has come back.
    ++*answered;
    co_return response;
}

// 25 bytes repeated 64 times, 1600 in all, against 25 for the old build: the two differ in size as
// well as content, and one byte can be cut off to make a truncated download.
const QByteArray kNewBuild = QByteArray("#!/bin/sh\necho new build\n").repeated(64);
const QByteArray kOldBuild = "#!/bin/sh\necho old build\n";

// One updater against a feed served on loopback, in virtual time.
struct Fixture {
    // Members are built in the order they stand here: the folder before the settings file inside
    // it, and the settings before the preferences that use them. Moving one breaks the
    // initialisers below.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    PreferencesManager preferences{defaults, std::make_unique<NoLoginItem>()};
    HttpTestServer server;
    VirtualClock clock;
    UpdateFeedSigner signer;
    // This flag and focused are read through callbacks each time the updater asks, so a change
    // after make() still counts.
    bool inPomo = false;
    bool focused = true;
    // Copied into the environment by make(), as is appImagePath; a test has to set both before
    // calling it.
    bool allowPlainHttp = true;
    int activations = 0;
    int terminations = 0;
    // Counts exchanges begun through the wrapped feed transport, whereas server.requestCount()
    // counts requests that reached the server.
    int feedRequests = 0;
    int feedAnswers = 0;
    QList<QUrl> opened;
    QList<QStringList> starts;
    // Each call of the updater's callback in order; a nullopt entry means that the mark was
    // cleared.
    QList<std::optional<QString>> pendingChanges;
    QString appImagePath;

    // The key is a QVariant so that a test can also pass none at all. The updater keeps callbacks
    // holding this fixture's address, so the fixture must neither move nor go before it; the tests
    // declare the updater after the fixture, which destroys it first.
    std::unique_ptr<AppUpdater> make(const QVariant &key)
    {
        AppUpdater::Environment env;
        // The transport is made once for each updater and captured; every call hands a copy of it
        // to counted().
        env.feedTransport = [this, transport = NetworkHttpTransport::make()](HttpRequest request) {
            return counted(transport, std::move(request), &feedRequests, &feedAnswers);
        };
        env.feedURL = server.url(QStringLiteral("/feed.json"));
        env.currentVersion = QStringLiteral("1.0");
        env.scheduler = clock.scheduler();
        env.isInImmediateFocus = [this] { return focused; };
        env.activate = [this] { ++activations; };
        // Returning true reports the page as opened, though no browser is started. The starter
        // below likewise claims success without running anything.
        env.openURL = [this](const QUrl &url) {
            opened.append(url);
            return true;
        };
        env.releasePageURL = QUrl(QStringLiteral("https://wendelbrook.example/releases"));
        env.appImagePath = appImagePath;
        env.starter = [this](const QString &program, const QStringList &arguments) {
            // The program goes first and its arguments follow in the same list, so a test can
            // compare the whole command in one go.
            starts.append(QStringList{program} + arguments);
            return true;
        };
        env.terminate = [this] { ++terminations; };
        env.allowPlainHttp = allowPlainHttp;
        auto updater = std::make_unique<AppUpdater>(
            key, &preferences, [this] { return inPomo; }, std::move(env));
        // Attached only after construction, so pendingChanges holds nothing that happened inside
        // the constructor.
        updater->onPendingUpdateChange = [this](std::optional<QString> version) { pendingChanges.append(version); };
        return updater;
    }
    // Uses the public key of the signer that signs serveFeed()'s feeds, so those feeds verify; a
    // feed from another signer does not.
    std::unique_ptr<AppUpdater> make() { return make(signer.publicKeyText()); }

    QString downloadURL() const { return server.url(QStringLiteral("/Wendelbrook.AppImage")).toString(); }
    void serveFeed(const QJsonArray &items)
    {
        // The feed is built and signed here, once. Changes to an item must be made before this
        // call, or they are not in the served bytes.
        server.setResponse("GET", QStringLiteral("/feed.json"),
                           HttpTestServer::Response::reply(200, signer.feed(items)));
    }
    // The usual feed: 1.1 for everyone, 1.3 beta, 1.4 alpha.
    void serveChannelFeed()
    {
        // Each channel has its own version, so the version offered tells which channel was
        // applied. All three share one URL and one build, so a download is the same whichever is
        // chosen.
        serveFeed({signer.item("1.1", {}, downloadURL(), kNewBuild),
                   signer.item("1.3", "beta", downloadURL(), kNewBuild),
                   signer.item("1.4", "alpha", downloadURL(), kNewBuild)});
    }
    // Writes the raw text past the PreferencesManager setter, which takes an enum; this is how a
    // value such as "Beta" can be stored.
    void setStoredChannel(const QString &raw) { defaults.set(PreferencesManager::kUpdateChannelKey, raw); }

    // Runs the scheduled check due after `by` to its end.
    bool runScheduledCheck(AppUpdater &updater, std::chrono::milliseconds by)
    {
        // Read before the clock moves, because the advance may already send the request.
        const int before = server.requestCount();
        clock.advance(by);
        // Both halves are needed: the updater can check before this check has begun, so that alone
        // would pass at once, and the request count alone would pass before the answer was taken
        // in.
        return waitUntil([&] { return server.requestCount() > before && updater.canCheckForUpdates(); });
    }
    bool runUserCheck(AppUpdater &updater)
    {
        updater.checkForUpdates();
        // No request count is awaited here, since a check may end without sending anything, as
        // with plain http refused. It works because a check that has started turns
        // canCheckForUpdates() off until it ends.
        return waitUntil([&] { return updater.canCheckForUpdates(); });
    }
    QString appFolder() const
    {
        // Made on every call, which does no harm if it exists. A folder of its own keeps
        // settings.json out of folderEntries().
        QDir().mkpath(dir.filePath(QStringLiteral("apps")));
        return dir.filePath(QStringLiteral("apps"));
    }
    // This process "runs from" an AppImage holding the old build.
    bool runFromAppImage()
    {
        // Has to run before make(), which copies this path; while it is empty, the updater is not
        // told of any AppImage.
        appImagePath = appFolder() + QStringLiteral("/Wendelbrook.AppImage");
        QFile old(appImagePath);
        return old.open(QIODevice::WriteOnly) && old.write(kOldBuild) == kOldBuild.size();
    }
    QStringList folderEntries() const
    {
        // Hidden files are listed too, so a partial download left under a dotted name would show
        // up in the comparison.
        return QDir(appFolder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

} // namespace

// Every test builds its own Fixture, with its own folder, server and clock, so tests can run alone
// or in another order.
class TestAppUpdater : public QObject {
    Q_OBJECT
private slots:
    void staysOffWithoutAUsableKey_data()
    {
        QTest::addColumn<QVariant>("key");
        QTest::newRow("absent") << QVariant();
        QTest::newRow("spaces") << QVariant(QStringLiteral("   "));
        QTest::newRow("marker") << QVariant(QStringLiteral(" {{WENDELBROOK_UPDATE_PUBLIC_KEY}} "));
    }
    void staysOffWithoutAUsableKey()
    {
        QFETCH(QVariant, key);
        // Made before the updater, so that a line logged during its construction is caught.
        LogCapture log;
        Fixture f;
        f.serveChannelFeed();
        auto updater = f.make(key);
        QVERIFY(!updater->isRunning());
        QVERIFY(!updater->canCheckForUpdates());
        QCOMPARE(log.texts(QStringLiteral("updater"), Logger::LogLevel::Info), QStringList{"Updates are off"});
        updater->checkForUpdates();
        // Long enough for the check at 30 s and the next one a day later, had either been
        // scheduled.
        f.clock.advance(48h);
        QCOMPARE(f.feedRequests, 0);
        QCOMPARE(updater->windowState().kind, Kind::Hidden);
    }

    void checksShortlyAfterStartThenDaily()
    {
        Fixture f;
        f.serveFeed({});
        auto updater = f.make();
        QVERIFY(updater->canCheckForUpdates());
        QCOMPARE(f.clock.nextDelay(), std::optional<std::chrono::nanoseconds>(kFirstCheckDelay));
        // Stops at 29 s to show that nothing starts early; the 1 s advanced below then completes
        // the 30.
        f.clock.advance(kFirstCheckDelay - 1s);
        QCOMPARE(f.feedRequests, 0);
        QVERIFY(f.runScheduledCheck(*updater, 1s));
        // The exchange takes no virtual time, so the whole 24 hours are still ahead when the check
        // has ended.
        QCOMPARE(f.clock.nextDelay(), std::optional<std::chrono::nanoseconds>(kCheckInterval));
        QVERIFY(f.runScheduledCheck(*updater, kCheckInterval));
        QCOMPARE(f.server.requestCount(), 2);
        // Nothing newer: a scheduled check shows nothing at all.
        QCOMPARE(updater->windowState().kind, Kind::Hidden);
        QCOMPARE(f.activations, 0);
    }

    void scheduledCheckOffersTheChannelsRelease_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("offered");
        QTest::newRow("alpha") << "alpha"
                               << "1.4";
        QTest::newRow("beta") << "beta"
                              << "1.3";
        QTest::newRow("stable") << "stable"
                                << "1.1";
        // Channel names match by exact case; a stored value that matches none gets the stable
        // release, 1.1.
        QTest::newRow("Beta is not beta") << "Beta"
                                          << "1.1";
    }
    void scheduledCheckOffersTheChannelsRelease()
    {
        QFETCH(QString, stored);
        QFETCH(QString, offered);
        Fixture f;
        f.setStoredChannel(stored);
        f.serveChannelFeed();
        auto updater = f.make();
        QVERIFY(f.runScheduledCheck(*updater, kFirstCheckDelay));
        QCOMPARE(updater->windowState().kind, Kind::Found);
        QCOMPARE(updater->windowState().item.version, offered);
        QCOMPARE(updater->windowState().item.notes, QStringLiteral("Notes for ") + offered);
        // Shown unasked in a tray application: brought forward. No pending mark.
        QCOMPARE(f.activations, 1);
        QCOMPARE(updater->pendingUpdateVersion(), std::nullopt);
    }

    void gentleReminderWhileBusyOrAway_data()
    {
        QTest::addColumn<bool>("inPomo");
        QTest::addColumn<bool>("focused");
        // Each row breaks just one condition: a pomo running with the app in focus, then no pomo
        // but no focus. Either is enough to hold the window back.
        QTest::newRow("pomo running") << true << true;
        QTest::newRow("not in focus") << false << false;
    }
    void gentleReminderWhileBusyOrAway()
    {
        QFETCH(bool, inPomo);
        QFETCH(bool, focused);
        Fixture f;
        f.inPomo = inPomo;
        f.focused = focused;
        f.serveChannelFeed();
        auto updater = f.make();
        QVERIFY(f.runScheduledCheck(*updater, kFirstCheckDelay));
        QCOMPARE(updater->windowState().kind, Kind::Hidden);
        QCOMPARE(updater->pendingUpdateVersion(), std::optional<QString>(QStringLiteral("1.1")));
        // The whole list is compared, so the mark must be reported exactly once.
        QCOMPARE(f.pendingChanges, (QList<std::optional<QString>>{QStringLiteral("1.1")}));
        QCOMPARE(f.activations, 0);

        // The user opens it from the menu bar: shown without forcing the app forward;
        // attending to it clears the mark.
        QVERIFY(f.runUserCheck(*updater));
        QCOMPARE(updater->windowState().kind, Kind::Found);
        QCOMPARE(f.activations, 0);
        updater->remindMeLater();
        QCOMPARE(updater->windowState().kind, Kind::Hidden);
        QCOMPARE(updater->pendingUpdateVersion(), std::nullopt);
        // Only the last report is checked, so the test does not fix whether the mark goes when the
        // window opens or when it is put off.
        QCOMPARE(f.pendingChanges.last(), std::nullopt);
    }

    void changingTheChannelRestartsTheCycle()
    {
        Fixture f;
        f.serveChannelFeed();
        auto updater = f.make();
        QVERIFY(f.runScheduledCheck(*updater, kFirstCheckDelay));
        updater->remindMeLater();
        QCOMPARE(f.clock.nextDelay(), std::optional<std::chrono::nanoseconds>(kCheckInterval));

        // Flipped from its current value so that it really is a change. An unrelated preference
        // must leave the daily wait untouched.
        f.preferences.setPlayTickSound(!f.preferences.playTickSound());
        QCOMPARE(f.clock.nextDelay(), std::optional<std::chrono::nanoseconds>(kCheckInterval));

        f.preferences.setUpdateChannel(UpdateChannel::Alpha);
        // The next timer is now 2 s away instead of 24 hours, so the new channel does not wait for
        // the daily check.
        QCOMPARE(f.clock.nextDelay(), std::optional<std::chrono::nanoseconds>(kChannelChangeDelay));
        QVERIFY(f.runScheduledCheck(*updater, kChannelChangeDelay));
        QCOMPARE(updater->windowState().item.version, QStringLiteral("1.4"));
    }

    void userCheckShowsItsResult_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("kind");
        QTest::newRow("up to date") << "empty" << int(Kind::UpToDate);
        QTest::newRow("feed signed by another key") << "stranger" << int(Kind::CheckFailed);
        QTest::newRow("server error") << "500" << int(Kind::CheckFailed);
        QTest::newRow("redirect to another host") << "redirect" << int(Kind::CheckFailed);
        QTest::newRow("plain http in a release build") << "plain" << int(Kind::CheckFailed);
        QTest::newRow("update") << "update" << int(Kind::Found);
    }
    void userCheckShowsItsResult()
    {
        QFETCH(QString, scenario);
        QFETCH(int, kind);
        Fixture f;
        // Signs with a key the updater does not know. Its feed is otherwise a good one and offers
        // 2.0 against the running 1.0, so the signature is what makes the check fail.
        const UpdateFeedSigner stranger;
        using Response = HttpTestServer::Response;
        const QString path = QStringLiteral("/feed.json");
        if (scenario == "empty")
            f.serveFeed({});
        else if (scenario == "stranger")
            f.server.setResponse("GET", path,
                                 Response::reply(200, stranger.feed({stranger.item("2.0", {}, f.downloadURL(), "x")})));
        else if (scenario == "500")
            f.server.setResponse("GET", path, Response::reply(500));
        else if (scenario == "redirect")
            f.server.setResponse("GET", path,
                                 Response::redirect(302, QStringLiteral("https://elsewhere.invalid/feed.json")));
        else
            f.serveChannelFeed();
        // The "plain" and "update" rows serve the same feed and differ only in this flag, which
        // must be set before make() copies it.
        f.allowPlainHttp = scenario != "plain";
        auto updater = f.make();
        QVERIFY(f.runUserCheck(*updater));
        QCOMPARE(int(updater->windowState().kind), kind);
        QCOMPARE(f.activations, 0);
        if (scenario == "plain")
            QCOMPARE(f.server.requestCount(), 0);
        if (kind == int(Kind::CheckFailed))
            QVERIFY(!updater->windowState().failure.isEmpty());
    }

    void cancellingACheckDropsItsAnswer()
    {
        Fixture f;
        f.serveChannelFeed();
        // Set for the same path after serveChannelFeed(), so this reply takes the place of that
        // one. The server holds it back until releaseHeld(), which keeps the check open in
        // between.
        f.server.setResponse(
            "GET", QStringLiteral("/feed.json"),
            HttpTestServer::Response::reply(200, f.signer.feed({f.signer.item("1.1", {}, f.downloadURL(), kNewBuild)}))
                .heldBack());
        auto updater = f.make();
        updater->checkForUpdates();
        QCOMPARE(updater->windowState().kind, Kind::Checking);
        QVERIFY(!updater->canCheckForUpdates());
        updater->dismissWindow();
        QVERIFY(updater->canCheckForUpdates());
        // The answer comes back to the dropped check, which leaves it unread.
        QVERIFY(f.server.waitForRequests(1));
        // The request must have arrived first, or there would be no held reply to release; 1
        // confirms that the dropped check's reply was the one sent.
        QCOMPARE(f.server.releaseHeld(), 1);
        // Without this wait the window would be found hidden simply because the answer had not
        // come yet, and the test would prove nothing.
        QVERIFY(waitUntil([&] { return f.feedAnswers == 1; }));
        QCOMPARE(updater->windowState().kind, Kind::Hidden);
        QCOMPARE(updater->pendingUpdateVersion(), std::nullopt);
    }

    void skippedVersionIsNotOfferedAgainUnasked()
    {
        Fixture f;
        f.serveChannelFeed();
        auto updater = f.make();
        QVERIFY(f.runScheduledCheck(*updater, kFirstCheckDelay));
        updater->skipThisVersion();
        // A day later the feed still offers 1.1, yet neither window nor mark appears. The user's
        // own check below shows it all the same.
        QVERIFY(f.runScheduledCheck(*updater, kCheckInterval));
        QCOMPARE(updater->windowState().kind, Kind::Hidden);
        QCOMPARE(updater->pendingUpdateVersion(), std::nullopt);
        QVERIFY(f.runUserCheck(*updater));
        QCOMPARE(updater->windowState().item.version, QStringLiteral("1.1"));
    }

    void installsAVerifiedAppImageAndRelaunches()
    {
        Fixture f;
        QVERIFY(f.runFromAppImage());
        f.serveChannelFeed();
        f.server.setResponse("GET", QStringLiteral("/Wendelbrook.AppImage"),
                             HttpTestServer::Response::reply(200, kNewBuild));
        auto updater = f.make();
        QVERIFY(f.runUserCheck(*updater));
        updater->installUpdate();
        // Installing is shown before installUpdate() returns; the download itself goes on in the
        // waits below.
        QCOMPARE(updater->windowState().kind, Kind::Installing);
        QVERIFY(!updater->canCheckForUpdates());
        // Termination is the signal awaited: by then the new file has to be in place and the
        // relaunch started.
        QVERIFY(waitUntil([&] { return f.terminations == 1; }));

        QFile installed(f.appImagePath);
        QVERIFY(installed.open(QIODevice::ReadOnly));
        QCOMPARE(installed.readAll(), kNewBuild);
        // runFromAppImage() writes the old file without setting execute permission, so the bit
        // seen here comes from the install.
        QVERIFY(installed.permissions().testFlag(QFileDevice::ExeOwner));
        QCOMPARE(f.folderEntries(), QStringList{"Wendelbrook.AppImage"});
        // Exactly one program is started: the shell, with arguments naming this process and the
        // replaced AppImage.
        QCOMPARE(f.starts,
                 (QList<QStringList>{
                     QStringList{"/bin/sh"}
                     + Relaunch::arguments(QCoreApplication::applicationPid(), f.appImagePath, std::nullopt)}));
    }

    void badDownloadsInstallNothing_data()
    {
        QTest::addColumn<QString>("scenario");
        // Compared both ways: the failure text must mention deletion where this is true and must
        // not where it is false.
        QTest::addColumn<bool>("saysDeleted");
        QTest::newRow("signed by another key") << "stranger" << true;
        QTest::newRow("truncated") << "truncated" << true;
        QTest::newRow("longer than announced") << "longer" << false;
        QTest::newRow("redirect to another host") << "redirect" << false;
        QTest::newRow("not found") << "404" << false;
    }
    void badDownloadsInstallNothing()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, saysDeleted);
        Fixture f;
        const UpdateFeedSigner stranger;
        using Response = HttpTestServer::Response;
        QVERIFY(f.runFromAppImage());
        QJsonObject item = f.signer.item("1.1", {}, f.downloadURL(), kNewBuild);
        // Replaces the item's signature with a stranger's over the same bytes. The feed is signed
        // afterwards by the known key, so the check still finds 1.1 and only the download is
        // refused.
        if (scenario == "stranger")
            item.insert("signature", QString::fromLatin1(stranger.signPrehashed(kNewBuild).toBase64()));
        f.serveFeed({item});
        const QString path = QStringLiteral("/Wendelbrook.AppImage");
        // Against the announced 1600 bytes, "truncated" serves 1599 and "longer" 1604. "stranger"
        // falls to the last branch and gets the right bytes, while "404" sets no response for the
        // path.
        if (scenario == "truncated")
            f.server.setResponse("GET", path, Response::reply(200, kNewBuild.left(kNewBuild.size() - 1)));
        else if (scenario == "longer")
            f.server.setResponse("GET", path, Response::reply(200, kNewBuild + "tail"));
        else if (scenario == "redirect")
            f.server.setResponse("GET", path, Response::redirect(302, QStringLiteral("http://elsewhere.invalid/x")));
        else if (scenario != "404")
            f.server.setResponse("GET", path, Response::reply(200, kNewBuild));

        auto updater = f.make();
        QVERIFY(f.runUserCheck(*updater));
        updater->installUpdate();
        QVERIFY(waitUntil([&] { return updater->windowState().kind == Kind::InstallFailed; }));
        QCOMPARE(updater->windowState().failure.contains(QStringLiteral("deleted")), saysDeleted);
        QFile kept(f.appImagePath);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), kOldBuild);
        // No partial download may stay beside the old build, which itself must be unchanged.
        QCOMPARE(f.folderEntries(), QStringList{"Wendelbrook.AppImage"});
        QVERIFY(f.starts.isEmpty());
        QCOMPARE(f.terminations, 0);
        QVERIFY(updater->canCheckForUpdates());
    }

    // The service refused this build and the user asked for the latest version: a build
    // that can fetch updates checks; one that cannot sends the user to the release page.
    void theLatestVersionIsFetchedOrItsPageOpened_data()
    {
        QTest::addColumn<QVariant>("key");
        QTest::addColumn<QList<QUrl>>("opened");
        QTest::addColumn<int>("feedRequests");
        QTest::newRow("updates off") << QVariant()
                                     << QList<QUrl>{QUrl(QStringLiteral("https://wendelbrook.example/releases"))} << 0;
        // Only whether the key is valid matters: the text is never passed on, and a valid one
        // makes the test use the signer's real key through make().
        QTest::newRow("updates on") << QVariant(QStringLiteral("signer's key")) << QList<QUrl>{} << 1;
    }
    void theLatestVersionIsFetchedOrItsPageOpened()
    {
        QFETCH(QVariant, key);
        QFETCH(QList<QUrl>, opened);
        QFETCH(int, feedRequests);
        Fixture f;
        f.serveChannelFeed();
        auto updater = key.isValid() ? f.make() : f.make(key);
        updater->getLatestVersion();
        // With updates off there is no check to wait for, so the condition holds at once;
        // otherwise it waits for the check to end.
        QVERIFY(waitUntil([&] { return !key.isValid() || updater->canCheckForUpdates(); }));
        QCOMPARE(f.opened, opened);
        QCOMPARE(f.feedRequests, feedRequests);
        QCOMPARE(updater->windowState().kind, key.isValid() ? Kind::Found : Kind::Hidden);
    }

    void packageInstallOpensTheReleasePage()
    {
        Fixture f;
        QJsonObject item = f.signer.item("1.1", {}, f.downloadURL(), kNewBuild);
        // Differs from the environment's release page, so the address opened shows that the item's
        // own page was preferred.
        item.insert("page", QStringLiteral("https://wendelbrook.example/download"));
        f.serveFeed({item});
        // runFromAppImage() is not called, so the path stays empty and there is no file to
        // replace; installUpdate() opens the page instead of downloading.
        auto updater = f.make();
        QVERIFY(f.runUserCheck(*updater));
        updater->installUpdate();
        QCOMPARE(f.opened, QList<QUrl>{QUrl(QStringLiteral("https://wendelbrook.example/download"))});
        QCOMPARE(updater->windowState().kind, Kind::Hidden);
        QCOMPARE(f.server.requestCount(QStringLiteral("/Wendelbrook.AppImage")), 0);
    }
};

// Supplies a QCoreApplication, whose event loop the network exchanges need, without requiring a
// display.
QTEST_GUILESS_MAIN(TestAppUpdater)
#include "tst_AppUpdater.moc"
