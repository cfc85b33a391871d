// The account manager: loading and storing the token, the one sign-out in its fixed
// order, the two marks that finish a sign-out cut short, and what survives each failure.

#include "Networking/Account/KeychainError.h"
#include "Networking/Account/OAuthManager.h"
#include "Networking/Account/SignInError.h"
#include "support/AccountFixture.h"
#include "support/AwaitBlocking.h"
#include "support/HttpTestServer.h"
#include "support/LogCapture.h"
#include "support/TaskProbe.h"
#include "support/WaitUntil.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using Level = Logger::LogLevel;

namespace {

// Log category that the texts() checks in this file filter by.
const QString kOAuth = QStringLiteral("oauth");
const QString kToken = QStringLiteral("tok-Alpha.1");

// Full journal of a sign-out whose token was already in memory, so it holds no keychain read. A
// test that starts without a loaded token has to insert that read itself. Comparing the whole list
// also catches a step that is missing, repeated or out of place.
QStringList signOutOrder(const QString &revokedToken)
{
    return {QStringLiteral("markUserDataForErasure"), QStringLiteral("endActivity"),
            QStringLiteral("revoke ") + revokedToken, QStringLiteral("endSession"),
            QStringLiteral("keychain.remove"),        QStringLiteral("eraseUserData")};
}

} // namespace

// The fixture's journal collects keychain calls, revocations and participant calls in one list,
// which is what lets the tests compare the order of steps across these objects.
class OAuthManagerTest : public QObject {
    Q_OBJECT

private slots:
    // --- Sign-out

    void logoutRunsItsStepsInOrderAndSignsOutAtOnce()
    {
        // Holding the keychain splits the sign-out in two: what logout() does before it first
        // suspends is checked while the delete cannot finish, the rest after release().
        LogCapture log;
        AccountFixture account;
        account.keychain->setStoredToken(kToken);
        awaitBlocking(account.manager->loadTokenIfNeeded());
        QCOMPARE(account.manager->currentToken(), kToken);
        // The load above has journalled its own read and beginActivity; without the clear, the
        // exact comparison with signOutOrder() below would fail.
        account.journal->clear();

        QSignalSpy tokenChanges(account.manager.get(), &OAuthManager::currentTokenChanged);
        QSignalSpy signingOutChanges(account.manager.get(), &OAuthManager::isSigningOutChanged);
        // Keychain calls now wait for release(), so the sign-out cannot run to its end before the
        // checks of the halfway state.
        account.keychain->hold();
        const auto logout = TaskProbe<>::start(account.manager->logout());

        // Before the first suspension: token gone, sign-out under way, marks set.
        QCOMPARE(account.manager->currentToken(), std::nullopt);
        QCOMPARE(account.manager->property("isSignedIn").toBool(), false);
        // A missing token must read as an invalid QVariant through the property, not as an empty
        // string, so that bindings can tell the two apart.
        QVERIFY(!account.manager->property("currentToken").isValid());
        QVERIFY(account.manager->isSigningOut());
        QVERIFY(account.deletionPending());
        QVERIFY(account.erasePending());
        QCOMPARE(tokenChanges.size(), 1);
        // The mark is on disk, not only in memory.
        UserDefaults reread(account.defaults->filePath());
        QVERIFY(reread.boolValue(OAuthManager::kDeletionPendingKey));

        account.keychain->release();
        QVERIFY(waitUntil([&] { return logout.isDone(); }));
        QVERIFY(logout.succeeded());
        QCOMPARE(*account.journal, signOutOrder(kToken));
        QVERIFY(!account.manager->isSigningOut());
        // One change to true at the start and one back to false at the end.
        QCOMPARE(signingOutChanges.size(), 2);
        QVERIFY(!account.deletionPending());
        QVERIFY(!account.erasePending());
        QCOMPARE(account.keychain->storedToken(), std::nullopt);
        // last(), because the load has already logged an info line of its own.
        QCOMPARE(log.texts(kOAuth, Level::Info).last(), "Logged out - token and user data cleared");
    }

    void logoutWhileSignedOutRevokesTheStoredToken()
    {
        // No load comes first, so the manager has no token in memory and can learn what to revoke
        // only from the keychain.
        AccountFixture account;
        account.keychain->setStoredToken(kToken);
        awaitBlocking(account.manager->logout());
        QStringList expected = signOutOrder(kToken);
        // The revocation reads the item itself: the deletion mark is already set.
        expected.insert(2, QStringLiteral("keychain.retrieve"));
        // Index 2 puts the read after endActivity and before the revocation: mark, endActivity,
        // retrieve, revoke, endSession, remove, erase.
        QCOMPARE(*account.journal, expected);
        QCOMPARE(account.keychain->storedToken(), std::nullopt);
    }

    void logoutWithNothingStoredRevokesNothing()
    {
        // With nothing in memory and nothing stored there is no token to revoke, yet the delete
        // still runs and must not fail on the absent item.
        AccountFixture account;
        awaitBlocking(account.manager->logout());
        // Journal entries read "revoke " plus the token, and contains() on a list matches whole
        // entries. Joining them first makes this a substring search that finds a revocation of
        // whatever token.
        QVERIFY(!account.journal->join(u',').contains(QStringLiteral("revoke")));
        QVERIFY(account.journal->contains(QStringLiteral("keychain.remove")));
    }

    void overlappingLogoutsRunOneSignOut_data()
    {
        // Both outcomes matter: a caller that joins a running sign-out must get its failure as
        // well as its success.
        QTest::addColumn<bool>("deleteFails");
        QTest::newRow("both succeed") << false;
        QTest::newRow("both throw the delete error") << true;
    }

    void overlappingLogoutsRunOneSignOut()
    {
        QFETCH(bool, deleteFails);
        AccountFixture account;
        account.keychain->setStoredToken(kToken);
        awaitBlocking(account.manager->loadTokenIfNeeded());
        account.journal->clear();
        if (deleteFails)
            account.keychain->removeError = KeychainError::deleteFailed(4);

        // Keeps the first sign-out open while the second call arrives. Without the hold the first
        // could be over by then, and the two would not overlap.
        account.keychain->hold();
        const auto first = TaskProbe<>::start(account.manager->logout());
        const auto second = TaskProbe<>::start(account.manager->logout());
        QVERIFY(account.manager->isLogoutInFlight());
        account.keychain->release();
        QVERIFY(waitUntil([&] { return first.isDone() && second.isDone(); }));

        // Two callers but one of each step: the second call waits for the sign-out already running
        // and starts none of its own.
        QCOMPARE(account.journal->count(QStringLiteral("revoke ") + kToken), 1);
        QCOMPARE(account.journal->count(QStringLiteral("keychain.remove")), 1);
        QCOMPARE(account.journal->count(QStringLiteral("markUserDataForErasure")), 1);
        QCOMPARE(first.failed(), deleteFails);
        QCOMPARE(second.failed(), deleteFails);
        if (deleteFails) {
            // The same error, number included, has to reach both callers.
            QCOMPARE(*first.errorAs<KeychainError>(), KeychainError::deleteFailed(4));
            QCOMPARE(*second.errorAs<KeychainError>(), KeychainError::deleteFailed(4));
        }
        QVERIFY(!account.manager->isLogoutInFlight());
    }

    void failedStepsLeaveTheirMarks_data()
    {
        QTest::addColumn<bool>("deleteFails");
        QTest::addColumn<bool>("eraseFails");
        QTest::addColumn<QString>("thrownDomain");
        // The delete comes before the erase, and its error is the one thrown when both fail; the
        // erase error then shows only through the mark it leaves.
        QTest::newRow("delete and erase fail: the delete error") << true << true << KeychainError::kDomain;
        QTest::newRow("only the erase fails") << false << true << "Test.Erase";
        // Here the erase mark is expected to be cleared, which proves that a failed delete does
        // not keep the erase from running.
        QTest::newRow("only the delete fails") << true << false << KeychainError::kDomain;
    }

    void failedStepsLeaveTheirMarks()
    {
        QFETCH(bool, deleteFails);
        QFETCH(bool, eraseFails);
        QFETCH(QString, thrownDomain);
        LogCapture log;
        AccountFixture account;
        account.keychain->setStoredToken(kToken);
        awaitBlocking(account.manager->loadTokenIfNeeded());
        if (deleteFails)
            account.keychain->removeError = KeychainError::deleteFailed(9);
        if (eraseFails)
            account.participant->eraseError = AppError(QStringLiteral("Test.Erase"), 3);

        // The probe keeps the exception for inspection, so the test can go on to check the state
        // that the failed sign-out left behind.
        const auto logout = TaskProbe<>::start(account.manager->logout());
        QVERIFY(waitUntil([&] { return logout.isDone(); }));
        QVERIFY(logout.failed());
        // Reading the error as AppError fits both kinds of failure; the domain then tells a
        // keychain error from the participant's "Test.Erase".
        QCOMPARE(logout.errorAs<AppError>()->domain(), thrownDomain);

        // A failed step does not keep the user signed in: the token is gone and both progress
        // flags are down. What is left to do is recorded in the two marks alone.
        QCOMPARE(account.manager->currentToken(), std::nullopt);
        QVERIFY(!account.manager->isSigningOut());
        QVERIFY(!account.manager->isLogoutInFlight());
        // Each mark follows its own step. With only the delete failing, the deletion mark stays
        // and the erase mark goes; with only the erase failing, it is the other way round.
        QCOMPARE(account.deletionPending(), deleteFails);
        QCOMPARE(account.erasePending(), eraseFails);
        QVERIFY(!log.texts(kOAuth, Level::Info).contains("Logged out - token and user data cleared"));
    }

    void revocationOtherThanNoContentIsLoggedAndSignOutGoesOn()
    {
        LogCapture log;
        HttpTestServer service;
        // A 200 is a success code in HTTP, but the manager is expected to treat it as a failed
        // revocation, as the error line checked below shows.
        service.setResponse("DELETE", QStringLiteral("/api/mac/session"), HttpTestServer::Response::reply(200));
        // Given a URL, the fixture sends the revocation over HTTP to this loopback service, so the
        // real request can be examined.
        AccountFixture account(service.url());
        account.keychain->setStoredToken(kToken);
        awaitBlocking(account.manager->loadTokenIfNeeded());

        awaitBlocking(account.manager->logout());
        QCOMPARE(service.requestCount(), 1);
        const auto request = service.requests().at(0);
        QCOMPARE(request.method, QByteArray("DELETE"));
        // The token leaves currentToken() before the first suspension, and a loaded token is not
        // read again from the keychain. Sign-out therefore has to keep a copy for this header
        // before it clears the member.
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer ") + kToken.toUtf8());
        QCOMPARE(account.keychain->storedToken(), std::nullopt);
        QCOMPARE(log.texts(kOAuth, Level::Error),
                 QStringList{QStringLiteral("Token revoke failed, signing out anyway: <private>")});
        QCOMPARE(log.texts(kOAuth, Level::Info).last(), "Logged out - token and user data cleared");
        // Lines of every level are searched, not just the error line, whose detail is already
        // masked.
        for (const auto &line : log.lines())
            QVERIFY(!line.text.contains(kToken));
    }

    void revokeReadFailureIsLoggedAndSignOutGoesOn()
    {
        LogCapture log;
        AccountFixture account;
        account.keychain->setStoredToken(kToken);
        // The item exists but cannot be read, so the sign-out has no token to revoke. That costs
        // one error line and must not stop the delete, which needs no successful read.
        account.keychain->retrieveError = KeychainError::retrieveFailed(2);
        awaitBlocking(account.manager->logout());
        QCOMPARE(log.texts(kOAuth, Level::Error),
                 QStringList{QStringLiteral("Token read for revoke failed: <private>")});
        QCOMPARE(account.keychain->storedToken(), std::nullopt);
        QVERIFY(!account.deletionPending());
    }

    void withoutParticipantTheItemIsStillDeleted()
    {
        LogCapture log;
        // The second argument leaves the participant out. The steps that go through it have no
        // receiver then, and the keychain delete must not depend on them.
        AccountFixture account(std::nullopt, false);
        account.keychain->setStoredToken(kToken);
        awaitBlocking(account.manager->logout());
        QCOMPARE(account.keychain->storedToken(), std::nullopt);
        QCOMPARE(log.texts(kOAuth, Level::Info).last(), "Logged out - token and user data cleared");
    }

    void aDestroyedParticipantIsNotAsked()
    {
        AccountFixture account;
        // The participant goes while the manager lives on. The manager has to notice this by
        // itself and report null, otherwise logout() would call into a destroyed object.
        account.participant.reset();
        QCOMPARE(account.manager->signOutParticipant(), nullptr);
        awaitBlocking(account.manager->logout());
        QVERIFY(!account.journal->contains(QStringLiteral("endActivity")));
    }

    // --- Loading

    void loadTakesTheStoredTokenOnce()
    {
        LogCapture log;
        AccountFixture account;
        QSignalSpy changes(account.manager.get(), &OAuthManager::currentTokenChanged);
        account.keychain->setStoredToken(kToken);
        awaitBlocking(account.manager->loadTokenIfNeeded());
        // With a token already in memory the second load must do nothing: no second read, no
        // change signal, no second beginActivity, as the counts of one below check.
        awaitBlocking(account.manager->loadTokenIfNeeded());

        QCOMPARE(account.manager->currentToken(), kToken);
        QCOMPARE(account.manager->property("currentToken").toString(), kToken);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(account.keychain->count(QStringLiteral("retrieve")), 1);
        QCOMPARE(account.journal->count(QStringLiteral("beginActivity")), 1);
        QCOMPARE(log.texts(kOAuth, Level::Info), QStringList{QStringLiteral("Loaded existing token from Keychain")});
    }

    void loadWithoutTokenOrWithReadErrorStaysSignedOut()
    {
        LogCapture log;
        AccountFixture account;
        // An empty keychain is the normal signed-out state, so it leaves no log line, unlike the
        // read error further down.
        awaitBlocking(account.manager->loadTokenIfNeeded());
        QCOMPARE(account.manager->currentToken(), std::nullopt);
        QVERIFY(log.lines().empty());
        QVERIFY(!account.journal->contains(QStringLiteral("beginActivity")));

        account.keychain->setStoredToken(kToken);
        // Now an item is present but reading it fails. The load swallows the error after logging
        // it, so the caller sees a normal return and the user stays signed out.
        account.keychain->retrieveError = KeychainError::retrieveFailed(5);
        awaitBlocking(account.manager->loadTokenIfNeeded());
        QCOMPARE(account.manager->currentToken(), std::nullopt);
        QCOMPARE(log.texts(kOAuth, Level::Error), QStringList{QStringLiteral("Failed to load token: <private>")});
    }

    void loadAfterAnInterruptedSignOutDeletesInsteadOfLoading()
    {
        LogCapture log;
        AccountFixture account;
        account.keychain->setStoredToken(kToken);
        // Reproduces what a sign-out leaves when it is cut short between setting its mark and
        // deleting the item: the mark is set and the token is still stored.
        account.defaults->set(OAuthManager::kDeletionPendingKey, true);

        // The load retries the delete first. As this fails, the mark must stay, so that a later
        // load tries again rather than signing in with the leftover token.
        account.keychain->removeError = KeychainError::deleteFailed(6);
        awaitBlocking(account.manager->loadTokenIfNeeded());
        QCOMPARE(account.manager->currentToken(), std::nullopt);
        QVERIFY(account.deletionPending());
        QCOMPARE(log.texts(kOAuth, Level::Error),
                 QStringList{QStringLiteral("Retried token delete failed: <private>")});

        // The second load can delete the item, and only then is the mark dropped.
        account.keychain->clearErrors();
        awaitBlocking(account.manager->loadTokenIfNeeded());
        QCOMPARE(account.manager->currentToken(), std::nullopt);
        QVERIFY(!account.deletionPending());
        QCOMPARE(account.keychain->storedToken(), std::nullopt);
        // Counted over both loads: while the mark is set the token is not even read, and the load
        // that gets rid of it does not go on to read either.
        QCOMPARE(account.keychain->count(QStringLiteral("retrieve")), 0);
    }

    void aLoadOvertakenBySignOutDoesNotSignBackIn()
    {
        AccountFixture account;
        account.keychain->setStoredToken(kToken);
        // Parks the load in its keychain read, so that logout() starts while the read is still
        // unanswered. When the answer comes, the load has to notice that a sign-out has begun
        // since.
        account.keychain->hold();
        const auto load = TaskProbe<>::start(account.manager->loadTokenIfNeeded());
        const auto logout = TaskProbe<>::start(account.manager->logout());
        account.keychain->release();
        QVERIFY(waitUntil([&] { return load.isDone() && logout.isDone(); }));
        QCOMPARE(account.manager->currentToken(), std::nullopt);
        QCOMPARE(account.keychain->storedToken(), std::nullopt);
        // Checking only the final token would miss a brief sign-in that the logout then undid; a
        // beginActivity entry would give it away.
        QVERIFY(!account.journal->contains(QStringLiteral("beginActivity")));
    }

    // A token sign-in would have refused, found in the keychain: never sent, never shown as
    // signed in, and the user signed out as after a rejected token, the log saying why.
    void aStoredTokenThatCannotBeSentSignsOut_data()
    {
        // In a header such as "Authorization: Bearer ...", the CR LF row would end the line and
        // make "X-Other: 1" a header of its own. U+200B is a format character that trimming white
        // space leaves in place. The trailing line feed must lead to a refusal, not be trimmed off
        // to make the token usable.
        QTest::addColumn<QString>("token");
        QTest::newRow("a space") << QStringLiteral(" ");
        QTest::newRow("a zero-width space") << QStringLiteral("\u200B");
        QTest::newRow("a line break inside") << QStringLiteral("tok-Alpha\r\nX-Other: 1");
        QTest::newRow("a line feed at the end") << QStringLiteral("tok-Alpha\n");
        QTest::newRow("a tab") << QStringLiteral("tok\tAlpha");
    }
    void aStoredTokenThatCannotBeSentSignsOut()
    {
        QFETCH(QString, token);
        LogCapture log;
        AccountFixture account;
        QSignalSpy changes(account.manager.get(), &OAuthManager::currentTokenChanged);
        account.keychain->setStoredToken(token);
        awaitBlocking(account.manager->loadTokenIfNeeded());

        QCOMPARE(account.manager->currentToken(), std::nullopt);
        // No signal at all: the token did not become current even for a moment.
        QCOMPARE(changes.size(), 0);
        QCOMPARE(account.keychain->storedToken(), std::nullopt);
        QVERIFY(!account.deletionPending());
        QVERIFY(!account.erasePending());
        // The first read is the load's. The second is the sign-out's own, because no token is in
        // memory to revoke. No revoke entry follows it, since this token must not be sent there
        // either.
        QCOMPARE(*account.journal,
                 (QStringList{QStringLiteral("keychain.retrieve"), QStringLiteral("markUserDataForErasure"),
                              QStringLiteral("endActivity"), QStringLiteral("keychain.retrieve"),
                              QStringLiteral("endSession"), QStringLiteral("keychain.remove"),
                              QStringLiteral("eraseUserData")}));
        QCOMPARE(log.texts(kOAuth, Level::Error),
                 QStringList{QStringLiteral("Stored token cannot be sent (blank, or holding a control, format or space "
                                            "character): signing out")});
        // Searching for a part of the token also catches one logged in pieces or with its control
        // characters escaped.
        for (const auto &line : log.lines())
            QVERIFY2(!line.text.contains(QStringLiteral("Alpha")), qPrintable(line.text));

        // Nothing stored any more: the next load finds nothing and says nothing.
        log.clear();
        awaitBlocking(account.manager->loadTokenIfNeeded());
        QVERIFY(log.texts(kOAuth, Level::Error).isEmpty());
    }

    // --- Storing

    void storeKeepsTheTokenAndSignsIn()
    {
        LogCapture log;
        AccountFixture account;
        // A mark left by an earlier sign-out. If a successful store kept it, the next load would
        // delete the new token instead of loading it.
        account.defaults->set(OAuthManager::kDeletionPendingKey, true);
        awaitBlocking(account.manager->storeToken(kToken));
        QCOMPARE(account.keychain->storedToken(), kToken);
        QCOMPARE(account.manager->currentToken(), kToken);
        // The key itself must be gone, not merely set to false.
        QVERIFY(!account.defaults->contains(OAuthManager::kDeletionPendingKey));
        // The keychain write comes before the activity begins, and the old mark causes no separate
        // delete.
        QCOMPARE(*account.journal, (QStringList{"keychain.store", "beginActivity"}));
        QCOMPARE(log.texts(kOAuth, Level::Info), QStringList{QStringLiteral("Token stored in Keychain, UI notified")});
    }

    void storeIsRefusedWhileThePreviousAccountIsNotErased_data()
    {
        QTest::addColumn<bool>("withParticipant");
        QTest::addColumn<bool>("eraseFails");
        QTest::addColumn<bool>("refused");
        // With nobody to carry out the erase the mark cannot be settled, so the store must refuse
        // rather than pass over it.
        QTest::newRow("no participant to erase") << false << false << true;
        QTest::newRow("the erase fails again") << true << true << true;
        QTest::newRow("the erase succeeds now") << true << false << false;
    }

    void storeIsRefusedWhileThePreviousAccountIsNotErased()
    {
        QFETCH(bool, withParticipant);
        QFETCH(bool, eraseFails);
        QFETCH(bool, refused);
        LogCapture log;
        AccountFixture account(std::nullopt, withParticipant);
        // The state a failed erase leaves behind. storeToken() has to retry that erase before it
        // accepts a new account.
        account.defaults->set(OAuthManager::kErasePendingKey, true);
        if (eraseFails)
            account.participant->eraseError = AppError(QStringLiteral("Test.Erase"), 1);

        const auto store = TaskProbe<>::start(account.manager->storeToken(kToken));
        QVERIFY(waitUntil([&] { return store.isDone(); }));
        QCOMPARE(store.failed(), refused);
        if (refused) {
            // The caller gets the sign-in error that names the reason; the participant's own error
            // goes no further than the log.
            QCOMPARE(*store.errorAs<SignInError>(), SignInError::lastAccountNotErased());
            QCOMPARE(account.keychain->storedToken(), std::nullopt);
            QCOMPARE(account.manager->currentToken(), std::nullopt);
            // The refusal comes before the write, so a new token is never stored next to the
            // previous account's data.
            QVERIFY(!account.journal->contains(QStringLiteral("keychain.store")));
        } else {
            QCOMPARE(account.manager->currentToken(), kToken);
            QVERIFY(!account.erasePending());
        }
        // This line belongs to an erase that was tried and failed. Without a participant the store
        // is refused too, but nothing was tried and the line must be absent.
        QCOMPARE(log.texts(kOAuth, Level::Error).contains("Retried erase failed, refusing sign in: <private>"),
                 eraseFails);
    }

    void aRefusedKeychainWriteFailsTheStore()
    {
        AccountFixture account;
        // Memory follows the keychain: if the write fails, the token is not taken up for this
        // session either, and the keychain's error reaches the caller unchanged.
        account.keychain->storeError = KeychainError::storeFailed(3);
        const auto store = TaskProbe<>::start(account.manager->storeToken(kToken));
        QVERIFY(waitUntil([&] { return store.isDone(); }));
        QCOMPARE(*store.errorAs<KeychainError>(), KeychainError::storeFailed(3));
        QCOMPARE(account.manager->currentToken(), std::nullopt);
        QVERIFY(!account.journal->contains(QStringLiteral("beginActivity")));
    }

    void storeWaitsForTheSignOutInFlight_data()
    {
        QTest::addColumn<bool>("eraseFails");
        QTest::newRow("the sign-out's erase succeeds") << false;
        QTest::newRow("the erase fails and fails again") << true;
    }

    void storeWaitsForTheSignOutInFlight()
    {
        QFETCH(bool, eraseFails);
        AccountFixture account;
        account.keychain->setStoredToken(QStringLiteral("old"));
        awaitBlocking(account.manager->loadTokenIfNeeded());
        account.journal->clear();
        // The error stays set, so it meets both the sign-out's erase and the retry that
        // storeToken() makes afterwards.
        if (eraseFails)
            account.participant->eraseError = AppError(QStringLiteral("Test.Erase"), 2);

        // Keeps the sign-out unfinished while storeToken() is called; otherwise there might be
        // nothing left to wait for.
        account.keychain->hold();
        const auto logout = TaskProbe<>::start(account.manager->logout());
        const auto store = TaskProbe<>::start(account.manager->storeToken(kToken));
        account.keychain->release();
        QVERIFY(waitUntil([&] { return logout.isDone() && store.isDone(); }));

        // The new token's write comes after every step of the sign-out.
        const int remove = int(account.journal->indexOf(QStringLiteral("keychain.remove")));
        // indexOf() gives -1 for a missing entry, and the order check below would then pass for
        // any position of the store.
        QVERIFY(remove >= 0);
        if (eraseFails) {
            QCOMPARE(*store.errorAs<SignInError>(), SignInError::lastAccountNotErased());
            QCOMPARE(account.manager->currentToken(), std::nullopt);
            QCOMPARE(account.keychain->storedToken(), std::nullopt);
        } else {
            QVERIFY(store.succeeded());
            // In the reverse order the sign-out's delete would take the newly stored token with
            // it.
            QVERIFY(account.journal->indexOf(QStringLiteral("keychain.store")) > remove);
            QCOMPARE(account.manager->currentToken(), kToken);
            QCOMPARE(account.keychain->storedToken(), kToken);
            QVERIFY(!account.deletionPending());
        }
    }
};

// A QCoreApplication is enough here: it supplies the event loop for the waits and needs no
// display. The .moc include must follow because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(OAuthManagerTest)
#include "tst_OAuthManager.moc"
