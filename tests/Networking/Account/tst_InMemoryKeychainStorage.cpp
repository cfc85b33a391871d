// The in-memory token storage that tests of its users run on: it must keep the same
// contract as the keychain one, or those tests prove nothing.

#include "support/AwaitBlocking.h"
#include "support/InMemoryKeychainStorage.h"
#include "support/TaskProbe.h"

#include <QTest>

// Covers the storage's normal results, its failures and its held operations. awaitBlocking runs
// one operation to its end, while TaskProbe starts one and lets the test look at it unfinished.
class InMemoryKeychainStorageTest : public QObject {
    Q_OBJECT

private slots:
    void keepsTheKeychainContract()
    {
        InMemoryKeychainStorage storage;
        // A storage that never held a token answers with nothing, not with an error.
        QCOMPARE(awaitBlocking(storage.retrieve()), std::nullopt);
        awaitBlocking(storage.remove()); // nothing stored: still fine
        awaitBlocking(storage.store(QStringLiteral("first")));
        awaitBlocking(storage.store(QStringLiteral("second")));
        QCOMPARE(awaitBlocking(storage.retrieve()), QStringLiteral("second"));
        awaitBlocking(storage.store(QString()));
        // A null and an empty QString compare equal, so this tells an empty token from a missing
        // one but not a null text from an empty one.
        QCOMPARE(awaitBlocking(storage.retrieve()), QString()); // empty, not nothing
        awaitBlocking(storage.remove());
        QCOMPARE(storage.storedToken(), std::nullopt);
        // The log keeps the order of the calls. storedToken() looks at the content without being
        // an operation, so it leaves no entry.
        QCOMPARE(storage.operations(),
                 QStringList({"retrieve", "remove", "store", "store", "retrieve", "store", "retrieve", "remove"}));
    }

    void failuresFollowTheKeychain()
    {
        InMemoryKeychainStorage storage(QStringLiteral("old"));
        try {
            // A lone high surrogate is not valid UTF-16. The text is refused before the old item
            // is touched, so "old" survives, unlike in the refused add below.
            awaitBlocking(storage.store(QString(QChar(0xD800))));
            QFAIL("stored text that is not UTF-16");
        } catch (const KeychainError &error) {
            QCOMPARE(error.kind(), KeychainError::Kind::InvalidData);
        }
        QCOMPARE(storage.storedToken(), QStringLiteral("old"));

        // A refused add comes after the old item was deleted.
        storage.storeError = KeychainError::storeFailed(7);
        QVERIFY_THROWS_EXCEPTION(KeychainError, awaitBlocking(storage.store(QStringLiteral("new"))));
        QCOMPARE(storage.storedToken(), std::nullopt);

        // Clears the store error and puts a token back, as the failed store above left none.
        storage.clearErrors();
        storage.setStoredToken(QStringLiteral("kept"));
        storage.retrieveError = KeychainError::retrieveFailed(4);
        storage.removeError = KeychainError::deleteFailed(2);
        QVERIFY_THROWS_EXCEPTION(KeychainError, awaitBlocking(storage.retrieve()));
        QVERIFY_THROWS_EXCEPTION(KeychainError, awaitBlocking(storage.remove()));
        // A failed read or removal leaves the token in place.
        QCOMPARE(storage.storedToken(), QStringLiteral("kept"));
    }

    void heldOperationsGoOnInOrderAfterRelease()
    {
        InMemoryKeychainStorage storage(QStringLiteral("old"));
        storage.hold();
        // All three begin while the storage is held, so none may finish or change the token yet.
        auto read = TaskProbe<std::optional<QString>>::start(storage.retrieve());
        auto write = TaskProbe<>::start(storage.store(QStringLiteral("new")));
        auto erase = TaskProbe<>::start(storage.remove());
        // Gives the tasks a chance to go on, so that the next check proves they are really held.
        QCoreApplication::processEvents();
        QVERIFY(!read.isDone() && !write.isDone() && !erase.isDone());
        QCOMPARE(storage.storedToken(), QStringLiteral("old"));

        storage.release();
        // Waiting for the last one is enough, because the operations finish in the order they were
        // started.
        QVERIFY(QTest::qWaitFor([&] { return erase.isDone(); }));
        // The read came before the write, so it sees "old". The removal came after it; the other
        // way round, "new" would be left at the end.
        QCOMPARE(*read.value(), QStringLiteral("old"));
        QVERIFY(write.succeeded());
        QCOMPARE(storage.storedToken(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(InMemoryKeychainStorageTest)
#include "tst_InMemoryKeychainStorage.moc"
