// The sign-out's erase of the user's local data, through the account manager as a
// sign-out and a sign-in drive it: what goes, what stays, the mark on disk, and a settings
// file that cannot be written.

#include "Networking/Account/SignInError.h"
#include "Settings/UserDefaults.h"
#include "Services/PomoManager.h"
#include "Statistics/UserDataEraser.h"
#include "Statistics/UserDataError.h"
#include "Services/FileOutboxStorage.h"
#include "Statistics/SqliteError.h"
#include "Statistics/StatisticsManager.h"
#include "support/AccountFixture.h"
#include "support/AwaitBlocking.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

const QString kOutboxKey = FileOutboxStorage::kLegacyKey;
const QString kRecentObjectivesKey = QStringLiteral("wendelbrook.recentObjectives");
const QString kLastSyncKey = QStringLiteral("wendelbrook.stats.lastSync");
const QString kPomoDurationKey = QStringLiteral("wendelbrook.pomoDuration");

QCoro::Task<> nothingMore()
{
    co_return;
}

// The settings file as it is on disk, not as this process holds it.
QJsonObject onDisk(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The application's arrangement: the own timer with its outbox kept in the settings, and
// the eraser as the account manager's participant. No socket, so nothing is delivered.
struct Application {
    explicit Application(const QString &settingsPath)
        : settings(settingsPath)
    {
        auto outbox = std::make_unique<SessionOutbox>(
            std::make_shared<FileOutboxStorage>(FileOutboxStorage::pathBeside(settingsPath), &settings),
            [] { return static_cast<PhoenixSocketProtocol *>(nullptr); }, SessionOutbox::kDefaultCapacity,
            SessionOutbox::kDefaultRetryDelay);
        pomoManager = std::make_unique<PomoManager>(std::move(outbox));
        StatisticsManager::Options options;
        options.storePath = QFileInfo(settingsPath).absolutePath() + QStringLiteral("/statistics.store");
        options.now = [this] { return now; };
        options.legacyStorePath = QFileInfo(settingsPath).absolutePath() + QStringLiteral("/default.store");
        options.eraseSessions = [this](StatisticsDatabase &database) {
            if (failRowDeletion)
                throw SqliteError(10, QStringLiteral("I/O error"));
            database.beginTransaction();
            database.deleteAll();
            database.commit();
        };
        statistics = std::make_unique<StatisticsManager>(settings, options);
        statistics->setOutbox(&pomoManager->outbox());
        eraser = std::make_unique<UserDataEraser>(settings, *account.defaults, pomoManager.get(), statistics.get());
        account.manager->setSignOutParticipant(eraser.get());
    }

    void recordSession() { statistics->recordSession({QUuid::createUuid(), 1500, now, false, now, now}); }

    void storeUserData()
    {
        recordSession();
        settings.set(kRecentObjectivesKey, QVariantList{QVariantMap{{"objective", "Alma's private task"}}});
        settings.set(kLastSyncKey, 1700000000);
        settings.set(kPomoDurationKey, 50);
        account.keychain->setStoredToken(QStringLiteral("tok-Alma"));
        awaitBlocking(account.manager->loadTokenIfNeeded());
        awaitBlocking(pomoManager->startPomo(25, QStringLiteral("Alma's private task")));
        settings.sync();
    }

    AccountFixture account{std::nullopt, /*withParticipant*/ false};
    UserDefaults settings;
    // The statistics' clock and the sessions recorded share one moment: "today" cannot
    // turn over between recording a session and counting it.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::unique_ptr<PomoManager> pomoManager;
    bool failRowDeletion = false;
    std::unique_ptr<StatisticsManager> statistics;
    std::unique_ptr<UserDataEraser> eraser;
};

} // namespace

class UserDataEraserTest : public QObject {
    Q_OBJECT

private slots:
    void signOutStopsTheTimerAndErasesOnlyTheUsersData()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("settings.json"));
        Application app(path);
        app.storeUserData();
        QCOMPARE(app.pomoManager->outbox().pending().size(), 1);
        // Settings files once kept aside as unreadable hold the same user's objectives.
        const QStringList asideCopies{path + QStringLiteral(".unreadable"), path + QStringLiteral(".unreadable.1")};
        for (const QString &copy : asideCopies) {
            QFile file(copy);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"wendelbrook.recentObjectives\": [{\"objective\": \"Alma\u2019s private task\"}], ");
        }

        // Seen when the session ends, half-way through the sign-out: the mark is on disk
        // already, and the timer was stopped as the user would, its end queued.
        bool markedOnDisk = false;
        std::optional<Pomo> runningPomo;
        QStringList queued;
        int countedDuringSignOut = -1;
        app.account.endSession = [&] {
            markedOnDisk = onDisk(app.account.defaults->filePath()).value(OAuthManager::kErasePendingKey).toBool();
            // A pomo that completes now belongs to the leaving user: neither kept nor counted.
            app.recordSession();
            countedDuringSignOut = app.statistics->todayStats().sessionCount;
            runningPomo = app.pomoManager->currentPomo();
            for (const SessionOutbox::Event &event : app.pomoManager->outbox().pending())
                queued.append(event.name());
            return nothingMore();
        };
        awaitBlocking(app.account.manager->logout());
        QVERIFY(markedOnDisk);
        QVERIFY(!runningPomo);
        QCOMPARE(queued, (QStringList{QStringLiteral("start_pomo"), QStringLiteral("end_pomo")}));
        QCOMPARE(countedDuringSignOut, 0);
        QCOMPARE(app.statistics->totalSessionsCount(), 0);

        QVERIFY(app.pomoManager->outbox().pending().isEmpty());
        QVERIFY(!app.account.erasePending());
        const QJsonObject written = onDisk(path);
        for (const QString &key : {kOutboxKey, kRecentObjectivesKey, kLastSyncKey})
            QVERIFY2(!written.contains(key) && !app.settings.contains(key), qPrintable(key));
        QVERIFY(!QFile::exists(FileOutboxStorage::pathBeside(path)));
        for (const QString &copy : asideCopies)
            QVERIFY2(!QFile::exists(copy), qPrintable(copy));
        // The computer's own settings are not the user's data.
        QCOMPARE(written.value(kPomoDurationKey).toInt(), 50);
        // The next user's sessions are kept as usual.
        app.recordSession();
        QCOMPARE(app.statistics->todayStats().sessionCount, 1);
    }

    // Recorded sessions that cannot be deleted fail the sign-out like unwritable settings:
    // the mark stays, and the next sign-in erases first.
    void sessionsThatCannotBeDeletedKeepTheMark()
    {
        QTemporaryDir folder;
        Application app(folder.filePath(QStringLiteral("settings.json")));
        app.storeUserData();
        app.failRowDeletion = true;
        QVERIFY_THROWS_EXCEPTION(SqliteError, awaitBlocking(app.account.manager->logout()));
        QVERIFY(app.account.erasePending());

        app.failRowDeletion = false;
        awaitBlocking(app.account.manager->storeToken(QStringLiteral("tok-Bruno")));
        QVERIFY(!app.account.erasePending());
        QCOMPARE(app.statistics->totalSessionsCount(), 0);
    }

    void aFailedEraseRefusesTheNextSignInUntilItSucceeds()
    {
        QTemporaryDir folder;
        // A file where the settings' folder should be: nothing can be written there.
        const QString blocked = folder.filePath(QStringLiteral("blocked"));
        {
            QFile file(blocked);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        Application app(blocked + QStringLiteral("/settings.json"));
        app.storeUserData();

        bool failed = false;
        try {
            awaitBlocking(app.account.manager->logout());
        } catch (const UserDataError &error) {
            failed = error.userDataCode() == UserDataError::Code::NotErased;
        }
        QVERIFY(failed);
        QVERIFY(app.account.erasePending());
        QCOMPARE(app.account.manager->currentToken(), std::nullopt);

        bool refused = false;
        try {
            awaitBlocking(app.account.manager->storeToken(QStringLiteral("tok-Bruno")));
        } catch (const SignInError &) {
            refused = true;
        }
        QVERIFY(refused);
        QCOMPARE(app.account.keychain->storedToken(), std::nullopt);
        QCOMPARE(app.account.manager->currentToken(), std::nullopt);

        // Once the settings can be written, the next sign-in erases first and goes ahead.
        QVERIFY(QFile::remove(blocked));
        QVERIFY(QDir().mkdir(blocked));
        awaitBlocking(app.account.manager->storeToken(QStringLiteral("tok-Bruno")));
        QCOMPARE(app.account.keychain->storedToken(), QStringLiteral("tok-Bruno"));
        QVERIFY(!app.account.erasePending());
        QVERIFY(!onDisk(app.settings.filePath()).contains(kRecentObjectivesKey));
        QVERIFY(!onDisk(app.settings.filePath()).contains(kOutboxKey));
    }
};

QTEST_MAIN(UserDataEraserTest)
#include "tst_UserDataEraser.moc"
