// The statistics manager: today's totals by local midnight, the erase that a sign-out
// holds back and that survives a restart, and failures that are logged and absorbed.

#include "Platform/UnreadableCopies.h"
#include "Settings/UserDefaults.h"
#include "Services/InMemoryOutboxStorage.h"
#include "Services/SessionOutbox.h"
#include "Services/FileOutboxStorage.h"
#include "Statistics/SqliteError.h"
#include "Statistics/StatisticsManager.h"
#include "Statistics/StatisticsStore.h"
#include "Statistics/SyncableChange.h"
#include "support/FileBytes.h"
#include "support/LogCapture.h"
#include "support/NotAFile.h"
#include "support/StoreFaults.h"
#include "support/VirtualClock.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The promised figures, written out so that one changed by mistake in the code fails here:
// unsaved sessions are tried again every 30 s while they wait, and at most the newest 1,000
// wait for a store that cannot be opened.
constexpr std::chrono::seconds kUnsavedRetryDelay{30};
constexpr int kWaitingLimit = 1000;

const QString kErasePending = QString::fromLatin1(StatisticsManager::kErasePendingKey);
const QString kLastSync = QString::fromLatin1(StatisticsManager::kLastSyncKey);
const QString kRecentObjectives = QString::fromLatin1(StatisticsManager::kRecentObjectivesKey);
const QString kOutbox = FileOutboxStorage::kLegacyKey;

QByteArray storeBytes(const QString &path)
{
    QByteArray bytes;
    for (const char *suffix : {"", "-wal", "-shm"}) {
        QFile file(path + QLatin1String(suffix));
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll();
    }
    return bytes;
}

SyncableSession sessionAt(const QDateTime &completedAt, double duration, bool interrupted = false)
{
    return {QUuid::createUuid(), duration, completedAt, interrupted, completedAt, completedAt};
}

// A failure of our own form, as a store would raise it.
SqliteError diskFull()
{
    return SqliteError(13, QStringLiteral("disk full"));
}

// The sessions in the store's file, in the order they were written, read through a
// connection of its own as the next start would.
QStringList storedIds(const QString &path)
{
    QStringList ids;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT id FROM Session ORDER BY rowid", -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW)
                ids.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))));
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close_v2(db);
    return ids;
}

// A file of waiting sessions as the manager writes one.
QByteArray waitingDocument(const QList<SyncableSession> &sessions)
{
    QJsonArray array;
    for (const SyncableSession &session : sessions)
        array.append(SyncableChange::encode(session));
    return QJsonDocument(QJsonObject{{"version", 1}, {"sessions", array}}).toJson(QJsonDocument::Compact);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Everything this process has read so far, from files, pipes and sockets alike.
qint64 bytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar: "))
            return line.mid(7).toLongLong();
    }
    return -1;
}

QStringList idsOf(const QList<SyncableSession> &sessions)
{
    QStringList ids;
    for (const SyncableSession &session : sessions)
        ids.append(session.id.toString(QUuid::WithoutBraces));
    return ids;
}

struct Fixture {
    Fixture()
        : defaults(dir.path() + "/settings.json")
    {
    }

    // A store another program holds is given up on at once, unless the test says otherwise.
    std::unique_ptr<StatisticsManager>
    makeManager(StatisticsManager::EraseSessions eraseSessions = {}, QString storePath = {},
                std::chrono::milliseconds busyTimeout = std::chrono::milliseconds(20))
    {
        StatisticsManager::Options options;
        options.storePath = storePath.isEmpty() ? this->storePath() : storePath;
        options.legacyStorePath = dir.path() + "/default.store";
        options.storeOptions.busyTimeout = busyTimeout;
        options.eraseSessions = std::move(eraseSessions);
        options.now = [this] { return now; };
        options.timeZone = [this] { return zone; };
        options.firstDayOfWeek = [this] { return firstDayOfWeek; };
        options.schedule = clock.scheduler();
        return std::make_unique<StatisticsManager>(defaults, options);
    }

    QString storePath() const { return dir.path() + "/data/statistics.store"; }

    void storeUserKeys()
    {
        defaults.set(kOutbox, QByteArray("queued events"));
        QFile queue(FileOutboxStorage::pathBeside(defaults.filePath()));
        if (queue.open(QIODevice::WriteOnly))
            queue.write(R"({"events":[],"version":1})");
        defaults.set(kLastSync, 1700000000);
        defaults.set(kRecentObjectives, QVariantList{"Write the report"});
        defaults.set(QStringLiteral("wendelbrook.pomoDuration"), 1500.0);
        // A copy of the settings once kept aside as unreadable holds the same keys.
        QFile aside(defaults.filePath() + QStringLiteral(".unreadable"));
        if (aside.open(QIODevice::WriteOnly))
            aside.write(R"({"wendelbrook.recentObjectives": ["Write the report"], )");
    }

    QTemporaryDir dir;
    UserDefaults defaults;
    VirtualClock clock;
    QTimeZone zone{QByteArrayLiteral("Europe/Berlin")};
    Qt::DayOfWeek firstDayOfWeek = Qt::Monday;
    QDateTime now{QDate(2026, 3, 10), QTime(15, 30), QTimeZone(QByteArrayLiteral("Europe/Berlin"))};
};

} // namespace

Q_DECLARE_METATYPE(DailyStats)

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
        manager->recordSession(sessionAt(midnight, 1));                        // counts
        manager->recordSession(sessionAt(midnight.addSecs(-1), 2));            // yesterday
        manager->recordSession(sessionAt(midnight.addMSecs(-1), 4));           // yesterday
        manager->recordSession(sessionAt(f.now.addSecs(-60), 8));              // counts
        manager->recordSession(sessionAt(f.now.addSecs(-60), 16, true));       // interrupted
        manager->recordSession(sessionAt(midnight.addDays(1).addSecs(5), 32)); // future: counts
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

    // Now is Tuesday 10 March 2026, 15:30 in Berlin; durations are powers of two again.
    void weekCountsFromTheLocalesFirstDay_data()
    {
        QTest::addColumn<Qt::DayOfWeek>("firstDay");
        QTest::addColumn<DailyStats>("expected");
        QTest::newRow("Monday") << Qt::Monday << DailyStats{2, 1 + 8};
        QTest::newRow("Sunday") << Qt::Sunday << DailyStats{3, 1 + 2 + 8};
        QTest::newRow("Saturday") << Qt::Saturday << DailyStats{4, 1 + 2 + 4 + 8};
        QTest::newRow("today is the first day") << Qt::Tuesday << DailyStats{1, 8};
        QTest::newRow("Wednesday: the week began six days ago") << Qt::Wednesday << DailyStats{5, 1 + 2 + 4 + 8 + 32};
    }

    void weekCountsFromTheLocalesFirstDay()
    {
        QFETCH(Qt::DayOfWeek, firstDay);
        QFETCH(DailyStats, expected);
        Fixture f;
        f.firstDayOfWeek = firstDay;
        auto manager = f.makeManager();
        const QDateTime monday(QDate(2026, 3, 9), QTime(0, 0), f.zone);
        manager->recordSession(sessionAt(monday, 1));
        manager->recordSession(sessionAt(monday.addMSecs(-1), 2));              // Sunday, last instant
        manager->recordSession(sessionAt(monday.addDays(-2).addSecs(3600), 4)); // Saturday
        manager->recordSession(sessionAt(f.now, 8));
        manager->recordSession(sessionAt(monday.addSecs(60), 16, true));        // interrupted
        manager->recordSession(sessionAt(monday.addDays(-5), 32));              // Wednesday before
        manager->recordSession(sessionAt(monday.addDays(-5).addMSecs(-1), 64)); // Tuesday before
        QCOMPARE(manager->weekStats(), expected);
    }

    // Now is Tuesday 10 March 2026, 15:30 in Berlin. Each row lists days back from today
    // with a session at the day's first instant, at its last millisecond, and interrupted.
    void streakCountsUnbrokenDaysBackFromToday_data()
    {
        QTest::addColumn<QList<int>>("atMidnight");
        QTest::addColumn<QList<int>>("atLastInstant");
        QTest::addColumn<QList<int>>("interrupted");
        QTest::addColumn<int>("expected");
        QTest::newRow("nothing") << QList<int>{} << QList<int>{} << QList<int>{} << 0;
        QTest::newRow("yesterday only") << QList<int>{1} << QList<int>{} << QList<int>{} << 0;
        QTest::newRow("day boundaries") << QList<int>{0, 2} << QList<int>{1} << QList<int>{} << 3;
        QTest::newRow("a gap ends it") << QList<int>{0, 1, 3, 4} << QList<int>{} << QList<int>{} << 2;
        QTest::newRow("interrupted days do not count") << QList<int>{0, 2} << QList<int>{} << QList<int>{1} << 1;
        // On 30 March: 29 March had only 23 hours, so 24-hour steps would misplace its start.
        QTest::newRow("across the DST change") << QList<int>{0, 1, 2, 3} << QList<int>{} << QList<int>{} << 4;
        QTest::newRow("DST day without a session") << QList<int>{0} << QList<int>{2} << QList<int>{} << 1;
    }

    void streakCountsUnbrokenDaysBackFromToday()
    {
        QFETCH(QList<int>, atMidnight);
        QFETCH(QList<int>, atLastInstant);
        QFETCH(QList<int>, interrupted);
        QFETCH(int, expected);
        Fixture f;
        if (QByteArray(QTest::currentDataTag()).contains("DST")) // Berlin's clocks went forward on 29 March
            f.now = QDateTime(QDate(2026, 3, 30), QTime(9, 0), f.zone);
        auto manager = f.makeManager();
        const QDate today = f.now.date();
        for (int back : atMidnight)
            manager->recordSession(sessionAt(today.addDays(-back).startOfDay(f.zone), 1));
        for (int back : atLastInstant)
            manager->recordSession(sessionAt(today.addDays(-back + 1).startOfDay(f.zone).addMSecs(-1), 1));
        for (int back : interrupted)
            manager->recordSession(sessionAt(today.addDays(-back).startOfDay(f.zone).addSecs(600), 1, true));
        QCOMPARE(manager->currentStreak(), expected);
    }

    void failedStreakCountAnswersZero()
    {
        Fixture f;
        auto manager = f.makeManager();
        manager->recordSession(sessionAt(f.now, 1500));
        LogCapture log;
        manager->setStoreFault([](StatisticsManager::StoreOperation) { throw diskFull(); });
        QCOMPARE(manager->currentStreak(), 0);
        QVERIFY(manager->isUnavailable());
        QCOMPARE(log.texts("statistics", Logger::LogLevel::Error), QStringList{"Failed to count sessions: SQLite 13"});
        manager->setStoreFault({});
        QCOMPARE(manager->currentStreak(), 1);
        QVERIFY(!manager->isUnavailable());
    }

    // Ninety calendar days, not 90 × 24 hours: now is 15 April 2026 15:30 in Berlin
    // (summer time), so the cutoff is 15 January 15:30 winter time.
    void cleanupRemovesSessionsOlderThanNinetyCalendarDays()
    {
        Fixture f;
        f.now = QDateTime(QDate(2026, 4, 15), QTime(15, 30), f.zone);
        auto manager = f.makeManager();
        const QDateTime cutoff(QDate(2026, 1, 15), QTime(15, 30), f.zone);
        manager->recordSession(sessionAt(cutoff, 1));                      // kept
        manager->recordSession(sessionAt(cutoff.addSecs(-1800), 2));       // removed, though under 90 × 24 h ago
        manager->recordSession(sessionAt(f.now, 4));                       // kept
        manager->recordSession(sessionAt(cutoff.addMSecs(-1), 8));         // removed
        manager->recordSession(sessionAt(cutoff.addDays(-400), 16, true)); // removed, interrupted too
        QVERIFY(f.now.addSecs(-90 * 24 * 3600) < cutoff.addSecs(-1800));

        // A clean-up that cannot be saved is undone.
        LogCapture log;
        manager->setStoreFault([](StatisticsManager::StoreOperation operation) {
            if (operation == StatisticsManager::StoreOperation::Save)
                throw diskFull();
        });
        manager->cleanupOldSessions();
        QCOMPARE(log.texts("statistics", Logger::LogLevel::Error),
                 QStringList{"Failed to save the session cleanup: SQLite 13"});
        QCOMPARE(manager->totalSessionsCount(), 5);

        manager->setStoreFault({});
        manager->cleanupOldSessions();
        QCOMPARE(manager->totalSessionsCount(), 2);
        QCOMPARE(manager->todayStats(), (DailyStats{1, 4}));
    }

    void rowsSurviveARestart()
    {
        Fixture f;
        f.makeManager()->recordSession(sessionAt(f.now, 1500));
        QCOMPARE(f.makeManager()->todayStats(), (DailyStats{1, 1500}));
    }

    // A session the store refuses is undone in the store, kept in memory and counted, and
    // written once the store takes it again: by the next operation, or by the retry when
    // none comes. The disk itself runs full where the test may mount a file system.
    void refusedSessionIsKeptUntilTheStoreTakesIt_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("byRetry");
        QTest::newRow("fault, next operation") << "fault" << false;
        QTest::newRow("fault, retry") << "fault" << true;
        QTest::newRow("full disk, next operation") << "disk" << false;
        QTest::newRow("full disk, retry") << "disk" << true;
    }
    void refusedSessionIsKeptUntilTheStoreTakesIt()
    {
        QFETCH(QString, refusal);
        QFETCH(bool, byRetry);
        Fixture f;
        PrivateTmpfs disk(1 << 20);
        if (refusal == "disk" && !disk.isMounted())
            QSKIP("needs a file system of the test's own, which takes root's rights");
        const QString path = refusal == "disk" ? disk.path() + "/statistics.store" : f.storePath();
        auto manager = f.makeManager({}, path);
        manager->recordSession(sessionAt(f.now, 600));

        bool refusing = true;
        if (refusal == "fault") {
            manager->setStoreFault([&refusing](StatisticsManager::StoreOperation operation) {
                if (refusing && operation == StatisticsManager::StoreOperation::Save)
                    throw diskFull();
            });
        } else {
            disk.fill();
        }
        LogCapture log;
        const SyncableSession refused = sessionAt(f.now, 1500);
        manager->recordSession(refused);
        // Another completion while the disk is still full queues behind it.
        manager->recordSession(sessionAt(f.now.addSecs(60), 300));
        QCOMPARE(manager->unsavedSessions().size(), 2);
        QCOMPARE(manager->unsavedSessions().first(), refused);
        QCOMPARE(manager->todayStats(), (DailyStats{3, 2400}));
        QCOMPARE(manager->totalSessionsCount(), 3);
        QCOMPARE(manager->currentStreak(), 1);
        QCOMPARE(log.texts("statistics", Logger::LogLevel::Error), QStringList{"Failed to save session: SQLite 13"});
        QCOMPARE(f.clock.pendingCount(), std::size_t(1));
        QCOMPARE(f.clock.nextDelay(), std::optional<std::chrono::nanoseconds>(kUnsavedRetryDelay));

        refusing = false;
        disk.makeRoom();
        if (byRetry)
            f.clock.advance(kUnsavedRetryDelay);
        else
            QCOMPARE(manager->todayStats(), (DailyStats{3, 2400}));
        QVERIFY(manager->unsavedSessions().isEmpty());
        QCOMPARE(f.clock.pendingCount(), std::size_t(0));
        QCOMPARE(log.texts("statistics", Logger::LogLevel::Error), QStringList{"Failed to save session: SQLite 13"});

        // Written, not just held: a fresh start finds all three.
        manager.reset();
        QCOMPARE(f.makeManager({}, path)->todayStats(), (DailyStats{3, 2400}));
    }

    // A store that could not be opened at start is opened when a session is to be saved
    // (when one is recorded, or by the retry while one waits), and the sessions kept
    // meanwhile join the rows of earlier runs in the file, in order. Until then today's
    // figures count what this run recorded.
    void storeNotOpenedAtStartIsOpenedWhenASessionIsToBeSaved_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("byRetry");
        QTest::newRow("full disk, next session") << "full" << false;
        QTest::newRow("full disk, retry") << "full" << true;
        QTest::newRow("locked by another program, next session") << "locked" << false;
        QTest::newRow("read-only file system, retry") << "read-only" << true;
        QTest::newRow("folder cannot be made, next session") << "folder" << false;
    }

    void storeNotOpenedAtStartIsOpenedWhenASessionIsToBeSaved()
    {
        QFETCH(QString, kind);
        QFETCH(bool, byRetry);
        Fixture f;
        PrivateTmpfs disk(1 << 20);
        if ((kind == "full" || kind == "read-only") && !disk.isMounted())
            QSKIP("needs a file system of the test's own, which takes root's rights");
        const QString occupied = f.dir.path() + "/occupied";
        QString path = disk.isMounted() ? disk.path() + "/statistics.store" : f.storePath();
        QList<SyncableSession> earlier;
        std::optional<SqliteWriteLock> lock;
        if (kind == "folder") {
            path = occupied + "/statistics.store";
            QFile file(occupied);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            earlier.append(sessionAt(f.now.addSecs(-7200), 100));
            f.makeManager({}, path)->recordSession(earlier.first());
            if (kind == "full")
                disk.fill();
            else if (kind == "read-only")
                QVERIFY(disk.makeReadOnly());
            else
                lock.emplace(path);
        }

        LogCapture log;
        auto manager = f.makeManager({}, path);
        QVERIFY(manager->isStoreInMemory());
        QCOMPARE(log.texts("statistics", Logger::LogLevel::Error).size(), 1);
        QCOMPARE(f.clock.pendingCount(), std::size_t(0));

        // Still failing: each session is kept, and counted once.
        QList<SyncableSession> kept{sessionAt(f.now.addSecs(-60), 600), sessionAt(f.now, 300)};
        manager->recordSession(kept.at(0));
        QCOMPARE(manager->todayStats(), (DailyStats{1, 600}));
        manager->recordSession(kept.at(1));
        QCOMPARE(manager->unsavedSessions(), kept);
        QCOMPARE(manager->todayStats(), (DailyStats{2, 900}));
        QCOMPARE(manager->totalSessionsCount(), 2);
        QCOMPARE(manager->currentStreak(), 1);
        QVERIFY(manager->isStoreInMemory());
        QCOMPARE(f.clock.pendingCount(), std::size_t(1));
        // The start said why the store is not open; the sessions kept add no error.
        QCOMPARE(log.texts("statistics", Logger::LogLevel::Error).size(), 1);

        lock.reset();
        disk.makeRoom();
        if (kind == "read-only")
            QVERIFY(disk.makeWritable());
        QFile::remove(occupied);
        QList<SyncableSession> written = earlier + kept;
        if (byRetry) {
            f.clock.advance(kUnsavedRetryDelay);
        } else {
            written.append(sessionAt(f.now, 1500));
            manager->recordSession(written.last());
        }
        QVERIFY(!manager->isStoreInMemory());
        QVERIFY(manager->unsavedSessions().isEmpty());
        QCOMPARE(f.clock.pendingCount(), std::size_t(0));
        QCOMPARE(storedIds(path), idsOf(written));
        DailyStats today;
        for (const SyncableSession &session : std::as_const(written))
            today = {today.sessionCount + 1, today.totalFocusTime + session.duration};
        QCOMPARE(manager->todayStats(), today);
        QCOMPARE(log.texts("statistics", Logger::LogLevel::Error).size(), 1);

        manager.reset();
        QCOMPARE(f.makeManager({}, path)->todayStats(), today);
    }

    // The store opens, then refuses one of the kept sessions: those before it stay
    // written, the rest wait, and every session reaches the file exactly once.
    void keptSessionsReachTheOpenedStoreOnceEach()
    {
        Fixture f;
        PrivateTmpfs disk(1 << 20);
        if (!disk.isMounted())
            QSKIP("needs a file system of the test's own, which takes root's rights");
        const QString path = disk.path() + "/statistics.store";
        f.makeManager({}, path).reset();
        disk.fill();
        auto manager = f.makeManager({}, path);
        QVERIFY(manager->isStoreInMemory());
        const QList<SyncableSession> kept{sessionAt(f.now.addSecs(-120), 1), sessionAt(f.now.addSecs(-60), 2),
                                          sessionAt(f.now, 4)};
        for (const SyncableSession &session : kept)
            manager->recordSession(session);
        QCOMPARE(manager->unsavedSessions(), kept);

        disk.makeRoom();
        int saves = 0;
        manager->setStoreFault([&saves](StatisticsManager::StoreOperation operation) {
            if (operation == StatisticsManager::StoreOperation::Save && ++saves == 2)
                throw diskFull();
        });
        QCOMPARE(manager->todayStats(), (DailyStats{3, 7}));
        QVERIFY(!manager->isStoreInMemory());
        QCOMPARE(storedIds(path), idsOf(kept.mid(0, 1)));
        QCOMPARE(manager->unsavedSessions(), kept.mid(1));

        f.clock.advance(kUnsavedRetryDelay);
        QVERIFY(manager->unsavedSessions().isEmpty());
        QCOMPARE(storedIds(path), idsOf(kept));
        QCOMPARE(manager->todayStats(), (DailyStats{3, 7}));
        QCOMPARE(manager->totalSessionsCount(), 3);
    }

    // Another program that keeps the store locked from before the start holds up the start
    // once, for as long as a lock is waited for; the tries again that every completion, read
    // and retry makes do not wait for it, or each would stop the application as long. The
    // store opens once the lock goes.
    void aStoreLockedAtStartIsTriedAgainWithoutWaitingForTheLock()
    {
        Fixture f;
        const QString path = f.storePath();
        const SyncableSession earlier = sessionAt(f.now.addSecs(-7200), 100);
        f.makeManager()->recordSession(earlier);
        std::optional<SqliteWriteLock> lock(std::in_place, path);
        QVERIFY(lock->isHeld());
        const std::chrono::milliseconds busyTimeout(3000);
        auto manager = f.makeManager({}, path, busyTimeout);
        QVERIFY(manager->isStoreInMemory());

        QElapsedTimer tries;
        tries.start();
        const SyncableSession kept = sessionAt(f.now, 600);
        manager->recordSession(kept);
        QCOMPARE(manager->todayStats(), (DailyStats{1, 600}));
        QCOMPARE(manager->totalSessionsCount(), 1);
        QCOMPARE(manager->currentStreak(), 1);
        f.clock.advance(kUnsavedRetryDelay);
        QVERIFY2(tries.elapsed() < busyTimeout.count(),
                 qPrintable(QStringLiteral("five tries took %1 ms").arg(tries.elapsed())));
        QVERIFY(manager->isStoreInMemory());
        QCOMPARE(manager->unsavedSessions(), QList<SyncableSession>{kept});

        lock.reset();
        f.clock.advance(kUnsavedRetryDelay);
        QVERIFY(!manager->isStoreInMemory());
        QVERIFY(manager->unsavedSessions().isEmpty());
        QCOMPARE(storedIds(path), idsOf({earlier, kept}));
    }

    // Sessions that wait for a store the application cannot open outlive a quit: the next
    // start that opens the store takes them in, oldest first and once each, also when their
    // file is left behind (a crash right after the store took them). At most the newest
    // 1,000 wait; a sign-out erases them with the rest.
    void sessionsWaitingForTheStoreOutliveAQuit_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("signOut");
        QTest::newRow("a few") << 3 << false;
        QTest::newRow("past the bound") << kWaitingLimit + 2 << false;
        QTest::newRow("signed out meanwhile") << 3 << true;
    }
    void sessionsWaitingForTheStoreOutliveAQuit()
    {
        QFETCH(int, count);
        QFETCH(bool, signOut);
        Fixture f;
        // A file where the store's folder would go: it cannot be made, whoever runs the test.
        const QString blocked = f.dir.path() + "/blocked";
        const QString path = blocked + "/statistics.store";
        QVERIFY(QFile(blocked).open(QIODevice::WriteOnly));
        const QString waitingFile = StatisticsManager::waitingPathBeside(f.defaults.filePath());
        const auto newest = [](const QList<SyncableSession> &sessions) {
            return sessions.mid(std::max<qsizetype>(0, sessions.size() - kWaitingLimit));
        };

        QList<SyncableSession> recorded;
        for (int i = count; i > 0; --i)
            recorded.append(sessionAt(f.now.addSecs(-i), 60));
        LogCapture log;
        if (count <= kWaitingLimit) {
            auto manager = f.makeManager({}, path);
            for (const SyncableSession &session : std::as_const(recorded))
                manager->recordSession(session);
            QCOMPARE(manager->unsavedSessions(), recorded);
        } else {
            // More than are kept, as a run that held more left them (recording them one by
            // one here would write the file as many times).
            QVERIFY(writeFile(waitingFile, waitingDocument(recorded)));
        }

        // Still blocked: the next run counts them with its own.
        recorded.append(sessionAt(f.now, 1500));
        {
            auto manager = f.makeManager({}, path);
            QVERIFY(manager->isStoreInMemory());
            QCOMPARE(manager->unsavedSessions(), newest(recorded.mid(0, count)));
            manager->recordSession(recorded.last());
            QCOMPARE(log.texts("statistics", Logger::LogLevel::Error).filter("oldest of the sessions waiting").size(),
                     count > kWaitingLimit ? 2 : 0);
            QCOMPARE(manager->todayStats().sessionCount, newest(recorded).size());
            if (signOut) {
                manager->markErasePending();
                manager->deleteAllData();
            }
        }
        const QList<SyncableSession> expected = signOut ? QList<SyncableSession>() : newest(recorded);
        QFile leftBehind(waitingFile);
        QVERIFY(leftBehind.open(QIODevice::ReadOnly) != signOut);
        const QByteArray leftBytes = leftBehind.readAll();
        leftBehind.close();

        QVERIFY(QFile::remove(blocked));
        for (const bool crashed : {false, true}) {
            if (crashed && !signOut) {
                QVERIFY(leftBehind.open(QIODevice::WriteOnly));
                leftBehind.write(leftBytes);
                leftBehind.close();
            }
            auto manager = f.makeManager({}, path);
            QVERIFY(!manager->isStoreInMemory());
            QVERIFY(manager->unsavedSessions().isEmpty());
            QVERIFY(!QFile::exists(waitingFile));
            QCOMPARE(storedIds(path), idsOf(expected));
        }
    }

    // A file of waiting sessions that cannot be read may still hold them: it is kept aside
    // before the next write would replace it, and the erase removes that copy too.
    void anUnreadableFileOfWaitingSessionsIsKeptAside()
    {
        Fixture f;
        const QString path = f.dir.path() + "/blocked/statistics.store";
        QVERIFY(QFile(f.dir.path() + "/blocked").open(QIODevice::WriteOnly));
        const QString waitingFile = StatisticsManager::waitingPathBeside(f.defaults.filePath());
        QFile garbage(waitingFile);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(R"({"version": 1, "sessions": [{"id": )");
        garbage.close();

        LogCapture log;
        auto manager = f.makeManager({}, path);
        QVERIFY(manager->unsavedSessions().isEmpty());
        QCOMPARE(log.texts("statistics", Logger::LogLevel::Error).filter("Waiting sessions unreadable").size(), 1);
        const QString aside = waitingFile + QLatin1String(UnreadableCopies::kSuffix);
        QVERIFY(QFile::exists(aside));
        manager->recordSession(sessionAt(f.now, 1500));
        QVERIFY(QFile::exists(waitingFile));
        QVERIFY(QFile::exists(aside));

        manager->markErasePending();
        manager->deleteAllData();
        QVERIFY(!QFile::exists(waitingFile));
        QVERIFY(!QFile::exists(aside));
    }

    // A folder once stood at the file's place and was kept aside under the first copy's name;
    // a file that cannot be read later is kept under the next one, not written over.
    void anUnreadableWaitingFileIsKeptPastAFolderKeptAsideEarlier()
    {
        Fixture f;
        const QString path = f.dir.path() + "/blocked/statistics.store";
        QVERIFY(writeFile(f.dir.path() + "/blocked", {}));
        const QString waitingFile = StatisticsManager::waitingPathBeside(f.defaults.filePath());
        QVERIFY(QDir().mkdir(waitingFile));
        LogCapture log;
        f.makeManager({}, path);
        QVERIFY(QFileInfo(waitingFile + UnreadableCopies::kSuffix).isDir());

        const QByteArray garbage(R"({"version": 1, "sessions": [{"id": )");
        QVERIFY(writeFile(waitingFile, garbage));
        auto manager = f.makeManager({}, path);
        manager->recordSession(sessionAt(f.now, 1500));
        QFile kept(waitingFile + UnreadableCopies::kSuffix + ".1");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), garbage);
        QFile written(waitingFile);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), waitingDocument(manager->unsavedSessions()));
    }

    // Where no copy can be made, the file that could not be read stays as it is: no write
    // replaces it, and the sessions wait in memory.
    void anUnreadableWaitingFileThatCannotBeKeptAsideIsNotWrittenOver()
    {
        Fixture f;
        // The first copy's name is taken, and the next one makes a path longer than a path may
        // be (4,095 bytes), while a new file's "<name>.tmp.XXXXXX" does not.
        QString folder = f.dir.path();
        const qsizetype depth = 4095 - 11 - qsizetype(std::strlen("/statistics-waiting.json"));
        while (folder.size() < depth)
            folder += '/' + QString(std::min<qsizetype>(200, depth - folder.size() - 1), QLatin1Char('d'));
        QVERIFY(QDir().mkpath(folder));
        UserDefaults defaults(folder + "/settings.json");
        const QString waitingFile = StatisticsManager::waitingPathBeside(defaults.filePath());
        QCOMPARE(QFile::encodeName(waitingFile).size(), 4095 - 11);
        QVERIFY(QDir().mkdir(waitingFile + UnreadableCopies::kSuffix));
        const QByteArray garbage(R"({"version": 1, "sessions": [{"id": )");
        QVERIFY(writeFile(waitingFile, garbage));

        StatisticsManager::Options options;
        options.storePath = f.dir.path() + "/blocked/statistics.store";
        QVERIFY(writeFile(f.dir.path() + "/blocked", {}));
        options.legacyStorePath = f.dir.path() + "/default.store";
        options.now = [&f] { return f.now; };
        options.schedule = f.clock.scheduler();
        LogCapture log;
        StatisticsManager manager(defaults, options);
        manager.recordSession(sessionAt(f.now, 1500));
        QCOMPARE(manager.unsavedSessions().size(), 1);
        QFile kept(waitingFile);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), garbage);
        QCOMPARE(log.texts("statistics", Logger::LogLevel::Error).filter("Waiting sessions").mid(0, 2),
                 (QStringList{"Waiting sessions unreadable (not a list of sessions), and not kept aside: <private>",
                              "Waiting sessions not written: the unreadable file could not be kept aside"}));

        // Removed by hand (the user read the error): nothing is left to keep, and the sessions
        // are written at the next change rather than only in memory until the next start.
        QVERIFY(QFile::remove(waitingFile));
        manager.recordSession(sessionAt(f.now, 1200));
        QCOMPARE(manager.unsavedSessions().size(), 2);
        QCOMPARE(FileBytes::read(waitingFile), waitingDocument(manager.unsavedSessions()));
    }

    // The start reads the file on the main thread: what is not a regular file there (a FIFO
    // would hold the start at its open for good, /dev/zero never ends) is kept aside unread,
    // as an unreadable file is, and a link to a device is moved aside, not what it points to.
    void aWaitingFileThatIsNoFileIsKeptAsideUnread_data() { NotAFile::addRows(); }
    void aWaitingFileThatIsNoFileIsKeptAsideUnread()
    {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        Fixture f;
        const QString waitingFile = StatisticsManager::waitingPathBeside(f.defaults.filePath());
        const QByteArray name = QFile::encodeName(waitingFile);
        const NotAFile standing(waitingFile, kind);
        QVERIFY(standing.isMade());
        struct stat before { };
        QCOMPARE(::lstat(name.constData(), &before), 0);

        LogCapture log;
        auto manager = f.makeManager();
        QVERIFY(manager->unsavedSessions().isEmpty());
        QCOMPARE(log.texts("statistics", Logger::LogLevel::Error),
                 QStringList{"Waiting sessions unreadable (" + why + "), kept aside as <private>"});
        struct stat left { };
        QCOMPARE(::lstat(name.constData(), &left), -1);
        const QByteArray aside = name + UnreadableCopies::kSuffix;
        struct stat kept { };
        QCOMPARE(::lstat(aside.constData(), &kept), 0);
        QCOMPARE(kept.st_ino, before.st_ino);
        QCOMPARE(kept.st_mode & S_IFMT, before.st_mode & S_IFMT);
    }

    // A file larger than the writer ever makes is no file of ours, whatever it starts with:
    // it is kept aside from its size, without being read.
    void aWaitingFileLargerThanTheWriterMakesIsKeptAsideUnread_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("a byte past the bound") << qint64(StatisticsManager::kWaitingFileLimit + 1);
        QTest::newRow("30 MB") << qint64(30'000'000);
    }
    void aWaitingFileLargerThanTheWriterMakesIsKeptAsideUnread()
    {
        QFETCH(qint64, size);
        Fixture f;
        const QString waitingFile = StatisticsManager::waitingPathBeside(f.defaults.filePath());
        // A session that would be taken in, and blanks, which JSON allows after a document.
        QByteArray bytes = waitingDocument({sessionAt(f.now, 1500)});
        bytes.append(QByteArray(StatisticsManager::kWaitingFileLimit + 1 - bytes.size(), ' '));
        QVERIFY(writeFile(waitingFile, bytes));
        QVERIFY(QFile::resize(waitingFile, size));

        LogCapture log;
        const qint64 readBefore = bytesReadSoFar();
        auto manager = f.makeManager();
        const qint64 read = bytesReadSoFar() - readBefore;
        // What the store's own pages took.
        QVERIFY2(read < 1024 * 1024, qPrintable(QString::number(read)));
        QVERIFY(manager->unsavedSessions().isEmpty());
        QCOMPARE(manager->totalSessionsCount(), 0);
        QCOMPARE(log.texts("statistics", Logger::LogLevel::Error),
                 QStringList{"Waiting sessions unreadable (larger than the writer makes), kept aside as <private>"});
        QVERIFY(!QFile::exists(waitingFile));
        QCOMPARE(QFileInfo(waitingFile + UnreadableCopies::kSuffix).size(), size);
    }

    // The bound on the file is what the writer makes of 1,000 sessions at their longest: the
    // file it writes for two such sessions is the test's document of them, and that document
    // of 1,000 is read (its sessions dropped as out of range) while a byte more is not.
    void theWaitingFileBoundIsTheWritersLargestFile()
    {
        QCOMPARE(StatisticsManager::kWaitingFileLimit, qsizetype(221'026));
        Fixture f;
        const QString path = f.dir.path() + "/blocked/statistics.store";
        QVERIFY(writeFile(f.dir.path() + "/blocked", {}));
        const QString waitingFile = StatisticsManager::waitingPathBeside(f.defaults.filePath());
        const QDateTime latest(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
        const auto longest = [&latest] {
            return SyncableSession{
                QUuid::createUuid(), std::numeric_limits<double>::lowest(), latest, false, latest, latest};
        };
        QList<SyncableSession> sessions{longest(), longest()};
        {
            auto manager = f.makeManager({}, path);
            for (const SyncableSession &session : std::as_const(sessions))
                manager->recordSession(session);
        }
        QFile written(waitingFile);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), waitingDocument(sessions));
        written.close();

        while (sessions.size() < kWaitingLimit)
            sessions.append(longest());
        QByteArray largest = waitingDocument(sessions);
        QCOMPARE(largest.size(), StatisticsManager::kWaitingFileLimit);
        for (const bool past : {false, true}) {
            if (past)
                largest.append(' ');
            QVERIFY(writeFile(waitingFile, largest));
            LogCapture log;
            auto manager = f.makeManager({}, path);
            QVERIFY(manager->unsavedSessions().isEmpty());
            const QString line = past
                ? "Waiting sessions unreadable (larger than the writer makes), kept aside as <private>"
                : "Dropped 1000 waiting sessions out of range: 1000 by duration, 0 by completion date";
            QVERIFY(log.texts("statistics", Logger::LogLevel::Error).contains(line));
        }
    }

    // Sessions whose figures no session can have (a duration of zero or less or longer than a
    // day, a completion before 2000 or more than a day ahead of the clock) are dropped from
    // the file, each on its own, with a line that counts them; the rest go into the store.
    void waitingSessionsOutOfRangeAreDropped()
    {
        Fixture f;
        const QDateTime utcNow = f.now.toUTC();
        const QDateTime year2000(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
        const QList<std::pair<SyncableSession, bool>> cases{
            {sessionAt(utcNow, 1500), true},
            {sessionAt(utcNow, -1500), false},
            {sessionAt(utcNow, 0), false},
            {sessionAt(utcNow, 86'400), true},
            {sessionAt(utcNow, 86'400.5), false},
            {sessionAt(year2000, 1500), true},
            {sessionAt(year2000.addMSecs(-1), 1500), false},
            {sessionAt(utcNow.addSecs(86'400), 1500), true},
            {sessionAt(utcNow.addSecs(86'400).addMSecs(1), 1500), false},
            {sessionAt(utcNow.addYears(-1), 0.001), true},
        };
        QList<SyncableSession> written;
        QList<SyncableSession> taken;
        for (const auto &[session, within] : cases) {
            written.append(session);
            if (within)
                taken.append(session);
        }
        QVERIFY(writeFile(StatisticsManager::waitingPathBeside(f.defaults.filePath()), waitingDocument(written)));

        LogCapture log;
        auto manager = f.makeManager();
        QCOMPARE(log.texts("statistics", Logger::LogLevel::Error),
                 QStringList{"Dropped 5 waiting sessions out of range: 3 by duration, 2 by completion date"});
        QVERIFY(manager->unsavedSessions().isEmpty());
        QCOMPARE(storedIds(f.storePath()), idsOf(taken));
    }

    // Sessions the store has not taken yet belong to the user who signs out.
    void anEraseDropsTheUnsavedSessions()
    {
        Fixture f;
        auto manager = f.makeManager();
        manager->setStoreFault([](StatisticsManager::StoreOperation operation) {
            if (operation == StatisticsManager::StoreOperation::Save)
                throw diskFull();
        });
        manager->recordSession(sessionAt(f.now, 1500));
        QCOMPARE(manager->unsavedSessions().size(), 1);
        manager->markErasePending();
        manager->setStoreFault({});
        manager->deleteAllData();
        QVERIFY(manager->unsavedSessions().isEmpty());
        QCOMPARE(f.clock.pendingCount(), std::size_t(0));
        QCOMPARE(manager->totalSessionsCount(), 0);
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
        QCOMPARE(manager->weekStats(), DailyStats{});
        QCOMPARE(manager->currentStreak(), 0);
        QCOMPARE(manager->totalSessionsCount(), 0);
        manager->cleanupOldSessions();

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
        QVERIFY(!QFile::exists(f.defaults.filePath() + QStringLiteral(".unreadable")));
        QCOMPARE(f.defaults.doubleValue(QStringLiteral("wendelbrook.pomoDuration")), 1500.0);
    }

    void eraseEmptiesTheLiveOutbox()
    {
        Fixture f;
        auto manager = f.makeManager();
        auto storage = std::make_shared<InMemoryOutboxStorage>();
        auto outbox = std::make_unique<SessionOutbox>(
            storage, [] { return static_cast<PhoenixSocketProtocol *>(nullptr); }, 10, std::chrono::seconds(60));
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
        QVERIFY(
            log.texts("statistics", Logger::LogLevel::Error).contains("Failed to retry the pending erase: SQLite 13"));

        failDeletion = false;
        QCOMPARE(manager->totalSessionsCount(), 0);
        QVERIFY(!f.defaults.contains(kErasePending));
    }

    // After a sign-out's erase nothing of the rows is left in the files, neither in the
    // pages they freed nor in the write-ahead log, while the application runs on.
    void anEraseLeavesNoTraceOfTheRowsInTheFiles()
    {
        Fixture f;
        auto manager = f.makeManager();
        QList<QByteArray> ids;
        for (int i = 0; i < 30; ++i) {
            const SyncableSession session = sessionAt(f.now, 1500);
            ids.append(session.id.toString(QUuid::WithoutBraces).toLatin1());
            manager->recordSession(session);
        }
        const auto traces = [&] {
            const QByteArray bytes = storeBytes(f.storePath());
            return std::count_if(ids.cbegin(), ids.cend(), [&](const QByteArray &id) { return bytes.contains(id); });
        };
        QCOMPARE(traces(), ids.size());

        manager->markErasePending();
        manager->deleteAllData();
        QCOMPARE(traces(), 0);
        manager->recordSession(sessionAt(f.now, 300));
        QCOMPARE(manager->todayStats(), (DailyStats{1, 300}));
    }

    // A legacy store of ours that this run did not open holds the user's history as well:
    // the erase removes it with its companions. Another program's file of that name stays.
    void anEraseRemovesTheLegacyStoreThisRunDidNotOpen_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("ours");
        QTest::newRow("the store's folder cannot be made") << "blocked" << true;
        QTest::newRow("a store already in the new place") << "both" << true;
        QTest::newRow("another program's file") << "blocked" << false;
    }
    void anEraseRemovesTheLegacyStoreThisRunDidNotOpen()
    {
        QFETCH(QString, kind);
        QFETCH(bool, ours);
        Fixture f;
        QString path = f.storePath();
        if (kind == "blocked") {
            path = f.dir.path() + "/blocked/statistics.store";
            QVERIFY(QFile(f.dir.path() + "/blocked").open(QIODevice::WriteOnly));
        } else {
            f.makeManager()->recordSession(sessionAt(f.now, 300));
        }
        const QString legacy = f.dir.path() + "/default.store";
        if (ours) {
            const std::unique_ptr<StatisticsDatabase> database = StatisticsDatabase::open(legacy);
            database->beginTransaction();
            database->insert(sessionAt(f.now.addDays(-400), 1500));
            database->commit();
        } else {
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open_v2(QFile::encodeName(legacy).constData(), &db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                     SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "CREATE TABLE Notes (text TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close_v2(db);
        }

        auto manager = f.makeManager({}, path);
        QCOMPARE(manager->isStoreInMemory(), kind == "blocked");
        QVERIFY(QFile::exists(legacy));
        manager->markErasePending();
        manager->deleteAllData();
        QVERIFY(!f.defaults.contains(kErasePending));
        QCOMPARE(QFile::exists(legacy), !ours);
        for (const QString &suffix : StatisticsStore::kSidecarSuffixes)
            QVERIFY(!ours || !QFile::exists(legacy + suffix));
        QCOMPARE(manager->totalSessionsCount(), 0);
    }

    // A store this run could not open still holds the user's history: the erase removes
    // it, or stays owed while it cannot.
    void anEraseRemovesTheStoreThisRunCouldNotOpen_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("locked by another program") << "locked";
        QTest::newRow("on a read-only file system") << "read-only";
    }

    void anEraseRemovesTheStoreThisRunCouldNotOpen()
    {
        QFETCH(QString, kind);
        Fixture f;
        PrivateTmpfs disk(1 << 20);
        if (kind == "read-only" && !disk.isMounted())
            QSKIP("needs a file system of the test's own, which takes root's rights");
        const QString path = kind == "locked" ? f.storePath() : disk.path() + "/statistics.store";
        f.makeManager({}, path)->recordSession(sessionAt(f.now, 1500));
        std::optional<SqliteWriteLock> lock;
        if (kind == "locked")
            lock.emplace(path);
        else
            QVERIFY(disk.makeReadOnly());

        auto manager = f.makeManager({}, path);
        QVERIFY(manager->isStoreInMemory());
        QCOMPARE(manager->keptStorePath(), path);
        manager->markErasePending();
        if (kind == "locked") {
            manager->deleteAllData();
            QVERIFY(!QFile::exists(path));
            QVERIFY(!f.defaults.contains(kErasePending));
            lock.reset();
            QCOMPARE(f.makeManager({}, path)->totalSessionsCount(), 0);
        } else {
            LogCapture log;
            QVERIFY_THROWS_EXCEPTION(AppError, manager->deleteAllData());
            QVERIFY(QFile::exists(path));
            QVERIFY(f.defaults.boolValue(kErasePending));
            QCOMPARE(
                log.texts("statistics", Logger::LogLevel::Error),
                (QStringList{"Cannot remove the store: Read-only file system", "Failed to delete sessions: POSIX 30"}));
        }
    }
};

QTEST_GUILESS_MAIN(StatisticsManagerTest)
#include "tst_StatisticsManager.moc"
