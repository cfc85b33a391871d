// The launch sequence's account steps: the first connection with the stored token, app
// links routed to the sign-in once start-up is done, the refused build, the menus'
// sign-out and a reopen. Everything talks to loopback servers.

#include "App/AppDelegate.h"
#include "Networking/Account/KeychainError.h"
#include "Networking/Channel/PhoenixSocket.h"
#include "Platform/Desktop/SingleInstance.h"
#include "Settings/UserDefaults.h"
#include "Services/PomoManager.h"
#include "Services/FileOutboxStorage.h"
#include "UI/Menubar/StatusItem/StatusItemButton.h"
#include "Updates/UpdateChecking.h"
#include "support/AccountServicesFixture.h"
#include "support/AwaitBlocking.h"
#include "support/LogCapture.h"
#include "support/RecordingObservers.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using Level = Logger::LogLevel;
using Json = PhoenixTestServer::Json;
using Reply = PhoenixTestServer::Reply;

namespace {

// Takes an AppDelegate through start-up, sign-in and sign-out against a fixture that supplies its
// account services. A test first stocks the fixture, with a keychain token or scripted server
// replies, then hands its services to the delegate, and only after that launches or sends a
// request. Outcomes are read back from the captured log, the frames and requests the servers
// recorded, and the state of the account manager and socket. Much of the work ends on the event
// loop, so many checks wait for a condition first. The settings store is shared by the whole
// process, so it is pointed at a temporary home before the first test.
const QString kApp = QStringLiteral("app");
const QString kToken = QStringLiteral("tok-Delta.4");
const QString kLobby = QStringLiteral("lobby:general");

// QSignalSpy::wait counts only signals that arrive while it runs, so true means start-up finished
// from the event loop, after applicationDidFinishLaunching had returned. If launchFinished came
// inside that call, this would time out and return false.
bool launch(AppDelegate &delegate)
{
    QSignalSpy finished(&delegate, &AppDelegate::launchFinished);
    delegate.applicationDidFinishLaunching();
    return finished.wait(int(kWaitLimit.count()));
}

// Builds a Phoenix presence state: an object keyed by user id, each with a metas list of one
// entry. The pair user-gus and Gus becomes the key user-gus, whose entry has phx_ref ref-user-gus,
// name Gus and online true. A repeated id would replace the earlier entry.
Json presenceOf(std::initializer_list<std::pair<const char *, const char *>> people)
{
    Json state = Json::object();
    for (const auto &[id, name] : people) {
        state[id] = {
            {"metas", Json::array({{{"phx_ref", std::string("ref-") + id}, {"name", name}, {"online", true}}})}};
    }
    return state;
}

// Keeps the order of the list, so a result can be compared with an exact list of ids as well as
// searched.
QStringList idsOf(const UserList &users)
{
    QStringList ids;
    for (const User &user : users)
        ids.append(user.id);
    return ids;
}

// The tray item as the desktop would show it: records the menus opened and keeps the click
// handler the delegate installs.
class TrayItem : public StatusItemButton {
public:
    // Public so that a test can call it as the desktop would on a click; it stays empty until the
    // delegate's controller installs one.
    ClickHandler handler;
    bool visible = false;
    int menus = 0;
    void apply(const StatusItemPresentation &) override { }
    void setVisible(bool value) override { visible = value; }
    bool isVisible() const override { return visible; }
    std::optional<QRect> frameOnScreen() const override { return std::nullopt; }
    // Counts the menu without opening it, so no popup is left waiting for a user to close it.
    void popUpMenu(QMenu &) override { ++menus; }
    void setClickHandler(ClickHandler value) override { handler = std::move(value); }
};

} // namespace

// In each test the fixture is declared before the delegate, so the delegate is destroyed first,
// while the services it was given still exist.
class AppDelegateAccountTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

private slots:
    // Qt Test runs this once before the test functions, and runs none of them if it fails. A
    // missing temporary directory therefore stops everything before a test can touch the user's
    // real settings.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // The standard settings store is made on first use; point it into the temporary home.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
        // The statistics store too.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
    }

    void launchConnectsWithTheStoredToken()
    {
        LogCapture log;
        AccountServicesFixture account;
        // The token has to be in the keychain before launch, because start-up is what loads it and
        // connects with it.
        account.account.keychain->setStoredToken(kToken);
        AppDelegate delegate;
        delegate.setAccountServices(account.services());
        QVERIFY(launch(delegate));

        // A lobby join can reach the server only over an upgraded connection, so once the frame is
        // here the first upgrade request exists and at(0) is in range.
        QVERIFY(account.realtime.waitForFrame(QStringLiteral("phx_join"), 5s, kLobby));
        QCOMPARE(account.realtime.upgradeRequests().at(0).header("x-auth-token"), kToken.toUtf8());
        QCOMPARE(account.account.manager->currentToken(), kToken);
        // The server sees the join before the client has handled the reply, so the connected state
        // needs a wait of its own.
        QVERIFY(waitUntil([&] { return account.connections->isConnected(); }));
        QVERIFY(log.texts(kApp, Level::Debug).contains("Attempting WebSocket connection..."));
        // Start-up made the menu-bar controller, set it up, and signs out through it.
        QVERIFY(log.texts(kApp, Level::Info).contains("Menubar initialised"));
        MenubarController *controller = delegate.ownMenubarController();
        QVERIFY(controller && controller->viewModel());
        // One object fills several roles: the delegate's own controller, the control interface
        // that commands go through, and the account manager's sign-out participant. The casts give
        // both sides of each comparison the same pointer type.
        QCOMPARE(delegate.menubarController(), static_cast<MenubarControl *>(controller));
        QCOMPARE(account.account.manager->signOutParticipant(), static_cast<SignOutParticipant *>(controller));
    }

    void trayItemClicksReachTheDelegate()
    {
        AccountServicesFixture account;
        AppDelegate delegate;
        delegate.setAccountServices(account.services());
        TrayItem *item = nullptr;
        MenubarController::Factories factories;
        // Ownership of the item passes to the caller of the factory; the test keeps a plain
        // pointer to it, which is good only while the delegate's controller keeps the item alive.
        factories.statusItem = [&item] {
            auto made = std::make_unique<TrayItem>();
            item = made.get();
            return made;
        };
        // Must come before launch, since start-up makes the controller and would otherwise not use
        // this factory.
        delegate.setMenubarFactories(factories);
        QVERIFY(launch(delegate));
        QVERIFY(item && item->visible && item->handler);
        // A secondary click and a primary click with Control both open the menu, so the count goes
        // from 0 to 1 and then to 2.
        item->handler(StatusItemClick::Secondary, Qt::NoModifier);
        QCOMPARE(item->menus, 1);
        item->handler(StatusItemClick::Primary, Qt::ControlModifier);
        QCOMPARE(item->menus, 2);
        // A plain click toggles the panel, which this launch has none of.
        item->handler(StatusItemClick::Primary, Qt::NoModifier);
        QCOMPARE(item->menus, 2);
        QVERIFY(!delegate.menubarController()->isPanelShown());
    }

    void launchWithoutTokenConnectsNothing()
    {
        LogCapture log;
        AccountServicesFixture account;
        AppDelegate delegate;
        delegate.setAccountServices(account.services());
        QVERIFY(launch(delegate));
        // The log line shows that start-up has looked for a token and found none. Without this
        // wait, a count of zero connections could just mean that the attempt had not been made
        // yet.
        QVERIFY(waitUntil(
            [&] { return log.texts(QStringLiteral("websocket"), Level::Info).contains("No stored OAuth token"); }));
        QCOMPARE(account.realtime.connectionCount(), 0);
    }

    // The alert asks, "Install Update" asks the updater for the latest version, and the
    // dropdown keeps saying that this build is no longer accepted.
    void aRefusedBuildAtLaunchIsReported()
    {
        // Says that it cannot check for updates, yet counts calls to getLatestVersion, so the test
        // also shows that the alert's install choice does not depend on canCheckForUpdates.
        struct Updater : UpdateChecking {
            bool canCheckForUpdates() const override { return false; }
            void checkForUpdates() override { }
            void getLatestVersion() override { ++asked; }
            int asked = 0;
        } updater;
        LogCapture log;
        AccountServicesFixture account;
        account.account.keychain->setStoredToken(kToken);
        // 426 is the HTTP status Upgrade Required. The server answers the WebSocket handshake with
        // it, so the connection is refused before any channel is joined.
        account.realtime.setUpgradeAnswer(PhoenixTestServer::UpgradeAnswer::refuse(426));
        AppDelegate delegate;
        delegate.setAccountServices(account.services());
        delegate.setUpdater(&updater);
        int prompts = 0;
        // Takes the place of the alert, which would block the test; returning true is the choice
        // to install the update.
        delegate.setUpdateRequiredPrompt([&] {
            ++prompts;
            return true;
        });
        QVERIFY(launch(delegate));
        QVERIFY(waitUntil([&] { return account.connections->isUpgradeRequired(); }));
        // The comparison is with the whole list, so a second warning would fail it as much as a
        // missing one.
        QCOMPARE(log.texts(kApp, Level::Warning),
                 QStringList{QStringLiteral("The service requires an update of this build")});
        QCOMPARE(account.realtime.upgradeRequests().size(), 1);
        // The prompt may come after the connection state has changed, so it is awaited separately.
        // The updater is asked once the prompt has returned.
        QVERIFY(waitUntil([&] { return prompts == 1; }));
        QCOMPARE(updater.asked, 1);
        QVERIFY(delegate.ownMenubarController()->viewModel()->isBuildRefused());
    }

    void aLinkHeldDuringLaunchStartsSignInOnceStartUpIsDone()
    {
        AccountServicesFixture account;
        AppDelegate delegate;
        delegate.setAccountServices(account.services());
        // Both links arrive before launch. The second replaces the first, and neither causes a
        // request while start-up has not run.
        delegate.handleURLEvent(QStringLiteral("wendelbrook://open"));
        delegate.handleURLEvent(QStringLiteral("wendelbrook://elsewhere"));
        QCOMPARE(account.service.requestCount(), 0);

        LogCapture log;
        QVERIFY(launch(delegate));
        // Only the later link was held, and it goes elsewhere.
        QVERIFY(waitUntil([&] { return log.texts(kApp, Level::Info).contains("Ignored link to elsewhere"); }));
        QCOMPARE(account.service.requestCount(), 0);
        // The host counts as the link wrote it, all the way from the event to the router.
        delegate.handleURLEvent(QStringLiteral("wendelbrook://Open"));
        QVERIFY(waitUntil([&] { return log.texts(kApp, Level::Info).contains("Ignored link to Open"); }));
        QCOMPARE(account.service.requestCount(), 0);

        // Start-up is done, so this link is acted on without being held. It makes one login
        // request and opens the device page, and the sign-in then waits for the user to approve.
        delegate.handleURLEvent(QStringLiteral("wendelbrook://open"));
        QVERIFY(waitUntil([&] { return account.signIn->state().kind() == SignInState::Kind::Waiting; }));
        QCOMPARE(account.service.requestCount(QStringLiteral("/api/mac/login-requests")), 1);
        QCOMPARE(account.opened, QList<QUrl>{QUrl(QStringLiteral("https://wendelbrook.example/device"))});
    }

    void theMenusSignOutSignsOut()
    {
        AccountServicesFixture account;
        account.account.keychain->setStoredToken(kToken);
        AppDelegate delegate;
        delegate.setAccountServices(account.services());
        QVERIFY(launch(delegate));
        // Launch can finish before the stored token has been loaded, and signing out before that
        // would not test a signed-in session.
        QVERIFY(waitUntil([&] { return account.account.manager->currentToken().has_value(); }));

        delegate.signOutRequested();
        // The token in memory is gone as soon as signOutRequested returns. Removing it from the
        // keychain and revoking it at the service are checked only after the logout is no longer
        // in flight.
        QCOMPARE(account.account.manager->currentToken(), std::nullopt);
        QVERIFY(waitUntil([&] { return !account.account.manager->isLogoutInFlight(); }));
        QCOMPARE(account.account.keychain->storedToken(), std::nullopt);
        QVERIFY(account.account.journal->contains(QStringLiteral("revoke ") + kToken));
    }

    // Alma signs out while the service still refuses her session's start; Bruno signs in on
    // the same computer. Neither her task label nor her lobby may reach his session.
    void theNextAccountGetsNothingOfTheSignedOutOne()
    {
        // Plain text with nothing that JSON would escape, so a byte search through the raw frames
        // finds it if it was sent.
        const QString almaLabel = QStringLiteral("Alma's private task");
        AccountServicesFixture account;
        AppDelegate delegate;
        delegate.setAccountServices(account.services());
        PhoenixTestServer &realtime = account.realtime;
        // The same socket object serves both accounts, which is why state left in it by the first
        // could reach the second.
        PhoenixSocket &socket = *account.connections->phoenixClient();

        account.account.keychain->setStoredToken(QStringLiteral("tok-Alma"));
        // The join reply is given once, so that the later join can answer with another user id,
        // while the error for start_pomo stands until it is replaced. That error keeps the started
        // pomo in the outbox, which gives sign-out something to clear.
        realtime.setReplyOnce(QStringLiteral("phx_join"), Reply::ok({{"user_id", "user-alma"}}), kLobby);
        realtime.setReply(QStringLiteral("start_pomo"), Reply::error(QStringLiteral("rate_limited")), kLobby);
        QVERIFY(launch(delegate));
        QVERIFY(waitUntil([&] { return account.connections->isConnected(); }));
        realtime.pushPresenceState(kLobby, presenceOf({{"user-alma", "Alma"}, {"user-fenna", "Fenna"}}));
        QVERIFY(waitUntil([&] { return socket.presence().userCount() == 2; }));
        awaitBlocking(delegate.pomoManager()->startPomo(25, almaLabel));
        QVERIFY(!delegate.pomoManager()->outbox().pending().isEmpty());

        delegate.signOutRequested();
        QVERIFY(waitUntil([&] { return !account.account.manager->isLogoutInFlight(); }));
        QVERIFY(!account.account.erasePending());
        // Sign-out has to clear each place that could carry data over: the running pomo, the queue
        // in memory, its old settings entry, its file beside the settings, and the socket's
        // presence and last URL.
        QVERIFY(!delegate.pomoManager()->currentPomo());
        QVERIFY(delegate.pomoManager()->outbox().pending().isEmpty());
        QVERIFY(!UserDefaults::standard().contains(FileOutboxStorage::kLegacyKey));
        QVERIFY(!QFile::exists(FileOutboxStorage::pathBeside(UserDefaults::standard().filePath())));
        QCOMPARE(socket.presence().userCount(), 0);
        QCOMPARE(socket.presence().currentUserId(), std::nullopt);
        QCOMPARE(socket.lastURL(), std::nullopt);

        // Attached after sign-out, so whatever these observers hear belongs to the time after the
        // first session.
        RecordingPresenceObserver friends;
        RecordingSessionObserver lobby;
        socket.observePresence(&friends);
        socket.observeSession(&lobby);
        // Frames before this index belong to the first session and may rightly hold her label; the
        // search below starts here.
        const int signedOutAt = realtime.frames().size();

        // Bruno's sign-in; from now on the service takes every event.
        realtime.setReply(QStringLiteral("start_pomo"), Reply::ok(), kLobby);
        realtime.setReplyOnce(QStringLiteral("phx_join"), Reply::ok({{"user_id", "user-bruno"}}), kLobby);
        account.service.setResponse("POST", QStringLiteral("/api/mac/login-requests/poll"),
                                    HttpTestServer::Response::json(200, QJsonObject{{"token", "tok-Bruno"}}));
        delegate.handleURLEvent(QStringLiteral("wendelbrook://open"));
        QVERIFY(waitUntil([&] { return account.signIn->state().kind() == SignInState::Kind::Waiting; }));
        // Moves the fixture's clock on so that the sign-in polls for its token without the test
        // waiting five real seconds.
        account.clock.advance(5s);
        QVERIFY(waitUntil([&] { return account.connections->isConnected(); }));
        QVERIFY(waitUntil([&] { return socket.presence().currentUserId() == QStringLiteral("user-bruno"); }));
        realtime.pushPresenceState(kLobby, presenceOf({{"user-bruno", "Bruno"}, {"user-gus", "Gus"}}), 1);
        QVERIFY(waitUntil([&] { return socket.presence().userIds().contains(QStringLiteral("user-gus")); }));
        // A delivery pass that starts now has everything still queued sent before it ends.
        awaitBlocking(delegate.pomoManager()->outbox().flush());

        const QList<PhoenixTestServer::Frame> frames = realtime.frames();
        // Index 0 was the first account's handshake, so index 1 is the second's and must carry his
        // token.
        QCOMPARE(realtime.upgradeRequests().at(1).header("x-auth-token"), QByteArray("tok-Bruno"));
        for (qsizetype i = signedOutAt; i < frames.size(); ++i) {
            QVERIFY2(!frames[i].data.contains(almaLabel.toUtf8()), frames[i].data.constData());
            QVERIFY2(frames[i].event != QLatin1String("start_pomo") && frames[i].event != QLatin1String("end_pomo"),
                     frames[i].data.constData());
        }
        const QStringList almasLobby{QStringLiteral("user-alma"), QStringLiteral("user-fenna")};
        // Checks each update heard, not just the last, since a brief showing of the old lobby
        // would be a leak too.
        for (const auto &heard : friends.heard) {
            for (const QString &id : idsOf(heard.friends))
                QVERIFY2(!almasLobby.contains(id), qPrintable(id));
        }
        for (const LobbyPresence &presence : lobby.lobbies) {
            QVERIFY(presence.currentUserId != QStringLiteral("user-alma"));
            for (const QString &id : idsOf(presence.users))
                QVERIFY2(!almasLobby.contains(id), qPrintable(id));
        }
        // The server sent both user-bruno and user-gus, but the friends list leaves out the
        // signed-in user, so only user-gus remains.
        QCOMPARE(idsOf(friends.last().friends), QStringList{QStringLiteral("user-gus")});
    }

    void aFailedSignOutIsLogged()
    {
        LogCapture log;
        AccountServicesFixture account;
        // Makes the keychain's delete fail. No launch is needed, because signOutRequested works
        // from the account services alone.
        account.account.keychain->removeError = KeychainError::deleteFailed(4);
        AppDelegate delegate;
        delegate.setAccountServices(account.services());
        delegate.signOutRequested();
        QVERIFY(waitUntil([&] { return !log.texts(kApp, Level::Error).isEmpty(); }));
        // The log text shows a private placeholder where the error's details would be.
        QCOMPARE(log.texts(kApp, Level::Error), QStringList{QStringLiteral("Failed to sign out: <private>")});
    }

    void reopeningLoadsTheToken()
    {
        AccountServicesFixture account;
        AppDelegate delegate;
        delegate.setAccountServices(account.services());
        QTemporaryDir run;
        QFile::setPermissions(run.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SingleInstance instance(run.filePath(QStringLiteral("instance.sock")));
        // Connects the delegate to the instance's signals. The launch itself is never run here, so
        // the token can only be loaded by the reopen request.
        delegate.applicationWillFinishLaunching(&instance, {});

        // A stored token that nobody has loaded yet.
        account.account.keychain->setStoredToken(kToken);
        emit instance.reopenRequested();
        QVERIFY(waitUntil([&] { return account.account.manager->currentToken() == kToken; }));
    }
};

// Supplies main and runs the private slots as tests. The class is declared in this source file, so
// moc's output has to be included after it.
QTEST_MAIN(AppDelegateAccountTest)
#include "tst_AppDelegateAccount.moc"
