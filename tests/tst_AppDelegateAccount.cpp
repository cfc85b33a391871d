// The launch sequence's account steps: the first connection with the stored token, app
// links routed to the sign-in once start-up is done, the refused build, the menus'
// sign-out and a reopen. Everything talks to loopback servers.

#include "AppDelegate.h"
#include "Networking/Account/KeychainError.h"
#include "Platform/SingleInstance.h"
#include "support/AccountServicesFixture.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using Level = Logger::LogLevel;

namespace {

const QString kApp = QStringLiteral("app");
const QString kToken = QStringLiteral("tok-Delta.4");
const QString kLobby = QStringLiteral("lobby:general");

// QSignalSpy::wait counts only emissions that arrive while it runs, so this answers true only when
// launchFinished comes from the event loop, after applicationDidFinishLaunching has returned.
// After five seconds without it the answer is false.
bool launch(AppDelegate &delegate)
{
    QSignalSpy finished(&delegate, &AppDelegate::launchFinished);
    delegate.applicationDidFinishLaunching();
    return finished.wait(5000);
}

} // namespace

// Each test builds its own fixture and delegate, so tokens and server state don't carry over; only
// the temporary home is shared. The fixture is declared before the delegate, so the delegate is
// destroyed first, while the services it was given still exist.
class AppDelegateAccountTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

private slots:
    // Qt Test runs this slot once, before the first test.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // The standard settings store is made on first use; point it into the temporary home.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    }

    void launchConnectsWithTheStoredToken()
    {
        LogCapture log;
        AccountServicesFixture account;
        account.account.keychain->setStoredToken(kToken);
        AppDelegate delegate;
        delegate.setAccountServices(account.services());
        QVERIFY(launch(delegate));

        // The join frame can only travel over an upgraded connection, so once it has come, the
        // at(0) below has a request to read.
        QVERIFY(account.realtime.waitForFrame(QStringLiteral("phx_join"), 5s, kLobby));
        QCOMPARE(account.realtime.upgradeRequests().at(0).header("x-auth-token"), kToken.toUtf8());
        QCOMPARE(account.account.manager->currentToken(), kToken);
        // Polled, since a frame seen by the server doesn't tell when the client side marks itself
        // connected.
        QVERIFY(waitUntil([&] { return account.connections->isConnected(); }));
        QVERIFY(log.texts(kApp, Level::Debug).contains("Attempting WebSocket connection..."));
    }

    void launchWithoutTokenConnectsNothing()
    {
        LogCapture log;
        AccountServicesFixture account;
        AppDelegate delegate;
        delegate.setAccountServices(account.services());
        QVERIFY(launch(delegate));
        // That nothing connects can't be waited for. This message shows the token lookup has ended
        // without a token, so the zero count below is read after that point, not merely too early.
        QVERIFY(waitUntil([&] {
            return log.texts(QStringLiteral("websocket"), Level::Info).contains("No stored OAuth token");
        }));
        QCOMPARE(account.realtime.connectionCount(), 0);
    }

    void aRefusedBuildAtLaunchIsReported()
    {
        LogCapture log;
        AccountServicesFixture account;
        account.account.keychain->setStoredToken(kToken);
        // Set before the launch, so the very first upgrade request is answered with status 426.
        account.realtime.setUpgradeAnswer(PhoenixTestServer::UpgradeAnswer::refuse(426));
        AppDelegate delegate;
        delegate.setAccountServices(account.services());
        QVERIFY(launch(delegate));
        QVERIFY(waitUntil([&] { return account.connections->isUpgradeRequired(); }));
        QCOMPARE(log.texts(kApp, Level::Warning), QStringList{QStringLiteral("The service requires an update of this build")});
        // One request in all: up to this point the refusal has not led to another attempt.
        QCOMPARE(account.realtime.upgradeRequests().size(), 1);
    }

    void aLinkHeldDuringLaunchStartsSignInOnceStartUpIsDone()
    {
        AccountServicesFixture account;
        AppDelegate delegate;
        delegate.setAccountServices(account.services());
        delegate.handleURLEvent(QStringLiteral("wendelbrook://open"));
        delegate.handleURLEvent(QStringLiteral("wendelbrook://elsewhere"));
        // Both links came before the launch, and neither has reached the account service.
        QCOMPARE(account.service.requestCount(), 0);

        // Capturing starts here, so the message awaited below must come from the launch or later,
        // not from the two calls above.
        LogCapture log;
        QVERIFY(launch(delegate));
        // Only the later link was held, and it goes elsewhere.
        QVERIFY(waitUntil([&] { return log.texts(kApp, Level::Info).contains("Ignored link to elsewhere"); }));
        QCOMPARE(account.service.requestCount(), 0);

        delegate.handleURLEvent(QStringLiteral("wendelbrook://open"));
        QVERIFY(waitUntil([&] { return account.signIn->state().kind() == SignInState::Kind::Waiting; }));
        // Exactly one login request, from the link just handled; the same link given before the
        // launch added none.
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
        // Signing out before the token is loaded would leave the checks below without a loaded
        // token to clear.
        QVERIFY(waitUntil([&] { return account.account.manager->currentToken().has_value(); }));

        delegate.signOutRequested();
        // Checked without running the event loop in between: the token in memory must be gone when
        // signOutRequested returns. The keychain and the revocation are checked only after the
        // logout is no longer in flight.
        QCOMPARE(account.account.manager->currentToken(), std::nullopt);
        QVERIFY(waitUntil([&] { return !account.account.manager->isLogoutInFlight(); }));
        QCOMPARE(account.account.keychain->storedToken(), std::nullopt);
        QVERIFY(account.account.journal->contains(QStringLiteral("revoke ") + kToken));
    }

    void aFailedSignOutIsLogged()
    {
        LogCapture log;
        AccountServicesFixture account;
        account.account.keychain->removeError = KeychainError::deleteFailed(4);
        AppDelegate delegate;
        delegate.setAccountServices(account.services());
        delegate.signOutRequested();
        QVERIFY(waitUntil([&] { return !log.texts(kApp, Level::Error).isEmpty(); }));
        // Compares the whole list, so a second error would fail too, and the failure's detail must
        // show only as <private>.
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
        delegate.applicationWillFinishLaunching(&instance, {});

        // A stored token that nobody has loaded yet.
        account.account.keychain->setStoredToken(kToken);
        // Emitted by hand, so no second process is needed. This test never calls launch, which
        // leaves the reopen as the trigger for loading the token.
        emit instance.reopenRequested();
        // While no token is loaded, the empty optional compares unequal to kToken, so the wait
        // goes on.
        QVERIFY(waitUntil([&] { return account.account.manager->currentToken() == kToken; }));
    }
};

QTEST_MAIN(AppDelegateAccountTest)
#include "tst_AppDelegateAccount.moc"
