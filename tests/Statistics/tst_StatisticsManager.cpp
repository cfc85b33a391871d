// The statistics manager: today's totals by local midnight, the erase that a sign-out
// holds back and that survives a restart, and failures that are logged and absorbed.

#include "Preferences/UserDefaults.h"
#include "Services/InMemoryOutboxStorage.h"
#include "Services/SessionOutbox.h"
#include "Services/FileOutboxStorage.h"
#include "Statistics/SqliteError.h"
#include "Statistics/StatisticsManager.h"
#include "support/LogCapture.h"

#include <QTemporaryDir>
#include <QFile>
#include <QTest>
#include <QTimeZone>

#include <memory>

namespace {

const QString kErasePending = QString::fromLatin1(StatisticsManager::kErasePendingKey);
const QString kLastSync = QString::fromLatin1(StatisticsManager::kLastSyncKey);
const QString kRecentObjectives = QString::fromLatin1(StatisticsManager::kRecentObjectivesKey);
const QString kOutbox = FileOutboxStorage::kLegacyKey;

SyncableSession sessionAt(const QDateTime &completedAt, double duration, bool interrupted = false)
{
    return {QUuid::createUuid(), duration, completedAt, interrupted, completedAt, completedAt};
}

// A failure of our own form, as a store would raise it.
SqliteError diskFull()
{
    return SqliteError(13, QStringLiteral("disk full"));
}

struct Fixture {
    Fixture()
        : defaults(dir.path() + "/settings.json")
    {
    }

    std::unique_ptr<StatisticsManager> makeManager(StatisticsManager::EraseSessions eraseSessions = {})
    {
        StatisticsManager::Options options;
        options.storePath = dir.path() + "/data/statistics.store";
        options.legacyStorePath = dir.path() + "/default.store";
        options.eraseSessions = std::move(eraseSessions);
        options.now = [this] { return now; };
        options.timeZone = [this] { return zone; };
        return std::make_unique<StatisticsManager>(defaults, options);
    }

    void storeUserKeys()
    {
        defaults.set(kOutbox, QByteArray("queued events"));
        QFile queue(FileOutboxStorage::pathBeside(defaults.filePath()));
        if (queue.open(QIODevice::WriteOnly))
            queue.write(R"({"events":[],"version":1})");
        defaults.set(kLastSync, 1700000000);
        defaults.set(kRecentObjectives, QVariantList{"Write the report"});
        defaults.set(QStringLiteral("wendelbrook.pomoDuration"), 1500.0);
    }

    QTemporaryDir dir;
    UserDefaults defaults;
    QTimeZone zone{QByteArrayLiteral("Europe/Berlin")};
    QDateTime now{QDate(2026, 3, 10), QTime(15, 30), QTimeZone(QByteArrayLiteral("Europe/Berlin"))};
};

} // namespace

class StatisticsManagerTest : public QObject {
    Q_OBJECT

private slots:
    void emptyStoreAnswersZero()
    {
        Fixture f;
        auto manager = f.makeManager();
        QCOMPARE(manager->todayStats(), DailyStats{});
        QVERIFY(!manager->recoveredFromBrokenStore());
        QVERIFY(!manager->isStoreInMemory());
    }

    // Each row's duration is a distinct power of two, so the sum names the rows counted.
    void todayCountsFromLocalMidnight()
    {
        Fixture f;
        auto manager = f.makeManager();
        const QDateTime midnight(QDate(2026, 3, 10), QTime(0, 0), f.zone);
        manager->recordSession(sessionAt(midnight, 1));                         // counts
        manager->recordSession(sessionAt(midnight.addSecs(-1), 2));             // yesterday
        manager->recordSession(sessionAt(midnight.addMSecs(-1), 4));            // yesterday
        manager->recordSession(sessionAt(f.now.addSecs(-60), 8));               // counts
        manager->recordSession(sessionAt(f.now.addSecs(-60), 16, true));        // interrupted
        manager->recordSession(sessionAt(midnight.addDays(1).addSecs(5), 32));  // future: counts
        QCOMPARE(manager->todayStats(), (DailyStats{3, 1 + 8 + 32}));

        // A minute past the next midnight only the future row is today's.
        f.now = midnight.addDays(1).addSecs(60);
        QCOMPARE(manager->todayStats(), (DailyStats{1, 32}));
    }

    // The same rows fall on either side of midnight depending on the zone of the moment.
    void todayFollowsTheCurrentTimeZone()
    {
        Fixture f;
        auto manager = f.makeManager();
        // 23:30 UTC on 9 March: 00:30 on 10 March in Berlin, still 9 March in UTC.
        manager->recordSession(sessionAt(QDateTime(QDate(2026, 3, 9), QTime(23, 30), QTimeZone::utc()), 600));
        f.now = QDateTime(QDate(2026, 3, 10), QTime(8, 0), QTimeZone::utc());
        QCOMPARE(manager->todayStats().sessionCount, 1);
        f.zone = QTimeZone::utc();
        QCOMPARE(manager->todayStats().sessionCount, 0);
        // On a day that starts at 01:00 (no midnight in Santiago on 2026-09-06), the first
        // instant of the day still counts.
        f.zone = QTimeZone(QByteArrayLiteral("America/Santiago"));
        const QDate shifted(2026, 9, 6);
        const QDateTime start = shifted.startOfDay(f.zone);
        f.now = QDateTime(shifted, QTime(12, 0), f.zone);
        manager->recordSession(sessionAt(start, 1));
        manager->recordSession(sessionAt(start.addMSecs(-1), 2));
        QCOMPARE(manager->todayStats(), (DailyStats{1, 1}));
    }

    void rowsSurviveARestart()
    {
        Fixture f;
        f.makeManager()->recordSession(sessionAt(f.now, 1500));
        QCOMPARE(f.makeManager()->todayStats(), (DailyStats{1, 1500}));
    }

    // A save that fails is undone: the row is neither counted now nor found later.
    void failedSaveIsRolledBackAndLogged()
    {
        Fixture f;
        auto manager = f.makeManager();
        LogCapture log;
        manager->setStoreFault([](StatisticsManager::StoreOperation operation) {
            if (operation == StatisticsManager::StoreOperation::Save)
                throw diskFull();
        });
        manager->recordSession(sessionAt(f.now, 1500));
        manager->setStoreFault({});
        QCOMPARE(manager->todayStats(), DailyStats{});
        QCOMPARE(manager->totalSessionsCount(), 0);
        QCOMPARE(log.texts("statistics", Logger::LogLevel::Error), QStringList{"Failed to save session: SQLite 13"});
    }

    void failedReadMarksUnavailableUntilTheNextSuccess_data()
    {
        QTest::addColumn<bool>("recoverWithCount");
        QTest::newRow("cleared by a fetch") << false;
        QTest::newRow("cleared by a count") << true;
    }

    void failedReadMarksUnavailableUntilTheNextSuccess()
    {
        QFETCH(bool, recoverWithCount);
        Fixture f;
        auto manager = f.makeManager();
        manager->recordSession(sessionAt(f.now, 1500));
        LogCapture log;
        manager->setStoreFault([](StatisticsManager::StoreOperation operation) {
            if (operation == StatisticsManager::StoreOperation::Fetch)
                throw diskFull();
        });
        QCOMPARE(manager->todayStats(), DailyStats{});
        QVERIFY(manager->isUnavailable());
        QCOMPARE(manager->totalSessionsCount(), 0);
        QCOMPARE(log.texts("statistics", Logger::LogLevel::Error),
                 (QStringList{"Failed to read sessions: SQLite 13", "Failed to count sessions: SQLite 13"}));
        manager->setStoreFault({});
        if (recoverWithCount)
            QCOMPARE(manager->totalSessionsCount(), 1);
        else
            QCOMPARE(manager->todayStats().sessionCount, 1);
        QVERIFY(!manager->isUnavailable());
    }

    // Between the start and the end of a sign-out nothing is recorded or counted, and the
    // rows stay until the erase.
    void signOutHoldsTheEraseBack()
    {
        Fixture f;
        auto manager = f.makeManager();
        manager->recordSession(sessionAt(f.now, 1500));
        manager->markErasePending();
        QVERIFY(f.defaults.boolValue(kErasePending));
        manager->recordSession(sessionAt(f.now, 900));
        QCOMPARE(manager->todayStats(), DailyStats{});
        QCOMPARE(manager->totalSessionsCount(), 0);

        manager->deleteAllData();
        QVERIFY(!f.defaults.contains(kErasePending));
        manager->recordSession(sessionAt(f.now, 300));
        QCOMPARE(manager->todayStats(), (DailyStats{1, 300}));
    }

    // The mark outlives the process: the next start erases before anything else, and an
    // erase owed while running happens before the next row is stored.
    void owedEraseRunsFirst_data()
    {
        QTest::addColumn<bool>("atRestart");
        QTest::newRow("at the next start") << true;
        QTest::newRow("at the next operation") << false;
    }

    void owedEraseRunsFirst()
    {
        QFETCH(bool, atRestart);
        Fixture f;
        auto manager = f.makeManager();
        manager->recordSession(sessionAt(f.now, 1500));
        manager->recordSession(sessionAt(f.now, 1500));
        f.storeUserKeys();
        if (atRestart) {
            manager->markErasePending(); // then the process dies: the hold is lost
            manager.reset();
            manager = f.makeManager();
            QVERIFY(!f.defaults.contains(kErasePending));
            QCOMPARE(manager->totalSessionsCount(), 0);
        } else {
            f.defaults.set(kErasePending, true);
        }
        manager->recordSession(sessionAt(f.now, 300));
        QCOMPARE(manager->todayStats(), (DailyStats{1, 300}));
        for (const QString &key : {kOutbox, kLastSync, kRecentObjectives, kErasePending})
            QVERIFY2(!f.defaults.contains(key), qPrintable(key));
        QVERIFY(!QFile::exists(FileOutboxStorage::pathBeside(f.defaults.filePath())));
        QCOMPARE(f.defaults.doubleValue(QStringLiteral("wendelbrook.pomoDuration")), 1500.0);
    }

    void eraseEmptiesTheLiveOutbox()
    {
        Fixture f;
        auto manager = f.makeManager();
        auto storage = std::make_shared<InMemoryOutboxStorage>();
        auto outbox = std::make_unique<SessionOutbox>(storage, [] { return static_cast<PhoenixSocketProtocol *>(nullptr); },
                                                      10, std::chrono::seconds(60));
        outbox->enqueue(SessionOutboxStart{QUuid::createUuid(), f.now, 1500, QStringLiteral("Write")});
        manager->setOutbox(outbox.get());
        manager->deleteAllData();
        QVERIFY(outbox->pending().isEmpty());

        // Gone outbox: only the keys and rows are erased.
        outbox.reset();
        manager->recordSession(sessionAt(f.now, 1500));
        manager->deleteAllData();
        QCOMPARE(manager->totalSessionsCount(), 0);
    }

    // Rows that cannot be deleted: the rest of the erase stands, the mark stays set for the
    // next attempt, and the caller hears of it.
    void failedRowDeletionKeepsTheMark()
    {
        Fixture f;
        bool failDeletion = false;
        auto manager = f.makeManager([&failDeletion](StatisticsDatabase &database) {
            database.beginTransaction();
            database.deleteAll();
            if (failDeletion)
                throw diskFull();
            database.commit();
        });
        manager->recordSession(sessionAt(f.now, 1500));
        f.storeUserKeys();
        failDeletion = true;
        LogCapture log;
        QVERIFY_THROWS_EXCEPTION(SqliteError, manager->deleteAllData());
        QVERIFY(f.defaults.boolValue(kErasePending));
        for (const QString &key : {kOutbox, kLastSync, kRecentObjectives})
            QVERIFY2(!f.defaults.contains(key), qPrintable(key));
        QCOMPARE(log.texts("statistics", Logger::LogLevel::Error), QStringList{"Failed to delete sessions: SQLite 13"});

        // The gate retries, fails again and skips the work.
        QCOMPARE(manager->todayStats(), DailyStats{});
        QVERIFY(log.texts("statistics", Logger::LogLevel::Error).contains("Failed to retry the pending erase: SQLite 13"));

        failDeletion = false;
        QCOMPARE(manager->totalSessionsCount(), 0);
        QVERIFY(!f.defaults.contains(kErasePending));
    }
};

QTEST_GUILESS_MAIN(StatisticsManagerTest)
#include "tst_StatisticsManager.moc"
