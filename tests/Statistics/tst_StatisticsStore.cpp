// The statistics database on real files in a temporary folder: where it lives, what is
// set aside when it cannot be opened, the one-time move of a legacy store, and a writer
// killed in the middle of a save.

#include "Statistics/SqliteError.h"
#include "Statistics/StatisticsStore.h"
#include "support/LogCapture.h"
#include "support/StoreFaults.h"
#include "support/TestBuild.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QRegularExpression>

#include <sqlite3.h>
#include <csignal>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

QString writerPath()
{
    return TestBuild::helperProgram(QStringLiteral("prog_statisticsWriter"));
}

// Read through a connection of its own, the way the next start would.
struct Inspection {
    QString integrity;
    qint64 rows = -1;
};

Inspection inspect(const QString &path)
{
    Inspection result;
    sqlite3 *db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file fails to open instead of turning into a new, empty
    // database that would look whole.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW)
            result.integrity = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        // A failed prepare sets stmt to null, and finalizing null does nothing, so both queries
        // can share the variable and this call needs no condition.
        sqlite3_finalize(stmt);
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM Session", -1, &stmt, nullptr) == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW)
            result.rows = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    // SQLite hands out a connection even when opening fails, so the close stands outside the
    // condition.
    sqlite3_close_v2(db);
    return result;
}

// The file is created when missing, unlike in inspect, because callers build foreign databases
// from nothing with it. It returns void since a failing QCOMPARE leaves the function with a bare
// return.
void execSql(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    QCOMPARE(
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
        SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close_v2(db);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that is missing or cannot be read gives the same empty array as an empty one. Comparing
// two results therefore also works for companions that never existed.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each call makes a new id, so any number of these can go into one store without running into the
// refusal of duplicate ids.
SyncableSession session(double duration = 1500)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return {QUuid::createUuid(), duration, now, false, now, now};
}

// One transaction for each session: when this returns, the row is committed and no transaction is
// open. The value must carry an id the store does not hold yet, as insert throws SqliteError on a
// duplicate.
void record(StatisticsDatabase &database, const SyncableSession &value)
{
    database.beginTransaction();
    database.insert(value);
    database.commit();
}

// Leaves a store of ours at `path` the way a killed process does: rows in the write-ahead
// log, both companions beside the main file.
void leaveStoreWithCompanions(const QString &path, int rows)
{
    // The writer has to be a separate process: a connection closed in this one would tidy its
    // write-ahead log away. The checks below prove that it ended abnormally and that both
    // companions were left behind, since tests built on it would otherwise show nothing.
    QProcess child;
    child.start(writerPath(), {path, QStringLiteral("die"), QString::number(rows)});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QVERIFY(QFile::exists(path + "-wal"));
    QVERIFY(QFile::exists(path + "-shm"));
}

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// The permission bits, -1 when there is no file.
int modeOf(const QString &path)
{
    // The word struct is needed here, because stat is also the name of the function called below.
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask drops the file type: a regular file with st_mode 0100600 gives 0600. No masked
    // value is negative, so -1 cannot be mistaken for a mode.
    return int(info.st_mode & 0777);
}

// A store of ours holding `rows` sessions, closed as a clean quit leaves it (no companions).
void makeStore(const QString &path, int rows)
{
    // The connection closes when this goes out of scope at the end of the function, so callers may
    // damage, lock or restrict the file straight afterwards.
    auto database = StatisticsDatabase::open(path);
    for (int i = 0; i < rows; ++i)
        record(*database, session());
}

// For the opens in storeThatCannotBeReachedNowIsKept, where one row holds a lock on purpose
// throughout the first open.
const StatisticsDatabase::OpenOptions kShortWaits{std::chrono::milliseconds(20)};

} // namespace

// Qt Test runs each private slot as a test, once for each row when a slot of the same name ending
// in _data exists. Tests that touch files work in a temporary folder of their own, so they do not
// depend on their order. The one field belongs to the last test alone.
class StatisticsStoreTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before all other slots, and a failure here stops the whole run. A writer program that
    // was not built is thus reported once, with the path looked for, instead of as several
    // puzzling failures.
    void initTestCase() { QVERIFY2(QFile::exists(writerPath()), qPrintable(writerPath())); }

    void storePathIsUnderTheDataFolder()
    {
        QTemporaryDir home;
        // The environment belongs to the whole process, so the variable is removed at the end of
        // the test to keep later ones from seeing a folder that is gone.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
        QCOMPARE(StatisticsStore::defaultStorePath(), home.path() + "/com.wendelbrook.mac/statistics.store");
        QCOMPARE(StatisticsStore::legacyStorePath(), home.path() + "/default.store");
        qunsetenv("XDG_DATA_HOME");
    }

    void freshStoreIsWalAndKeepsRowsAcrossReopen()
    {
        QTemporaryDir dir;
        // Neither folder exists yet, so the open has to create both levels.
        const QString path = dir.path() + "/nested/folder/statistics.store";
        {
            StatisticsStore::Opened opened = StatisticsStore::open(path, dir.path() + "/default.store");
            QVERIFY(!opened.recoveredFromBrokenStore);
            QVERIFY(!opened.database->isInMemory());
            record(*opened.database, session());
            // The companions exist only while a connection is using the log, so they are looked
            // for inside the block. The block's end closes that connection, which makes the second
            // open a real reopen.
            QVERIFY(QFile::exists(path + "-wal"));
            QVERIFY(QFile::exists(path + "-shm"));
        }
        // Only the bit that lets others read is kept by the mask; an empty set of permissions
        // means it is off.
        QCOMPARE(QFile::permissions(dir.path() + "/nested/folder") & QFileDevice::ReadOther,
                 QFileDevice::Permissions());
        StatisticsStore::Opened reopened = StatisticsStore::open(path, dir.path() + "/default.store");
        QVERIFY(!reopened.recoveredFromBrokenStore);
        QCOMPARE(reopened.database->countAll(), 1);
    }

    // Values that break SQL or lose precision on the way through the file.
    void rowsKeepTheirValues()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/statistics.store";
        auto database = StatisticsDatabase::open(path);
        const QDateTime midnight(QDate(2026, 3, 10), QTime(0, 0), QTimeZone::utc());
        // In a double, 0.1 + 0.2 is 0.30000000000000004. Passing it through text of 15 significant
        // digits would give 0.3, a different number.
        SyncableSession exact{QUuid::createUuid(), 0.1 + 0.2, midnight, false, midnight, midnight};
        record(*database, exact);
        // The lower bound is inclusive: a session dated exactly at midnight counts from midnight,
        // and asking from one millisecond later finds nothing.
        QCOMPARE(database->totalsSince(midnight), (DailyStats{1, 0.1 + 0.2}));
        QCOMPARE(database->totalsSince(midnight.addMSecs(1)), DailyStats{});
        // The same id twice is refused and leaves the first row alone.
        database->beginTransaction();
        // The throw leaves the transaction open, so it is rolled back by hand before the count is
        // taken.
        QVERIFY_THROWS_EXCEPTION(SqliteError, database->insert(exact));
        database->rollback();
        QCOMPARE(database->countAll(), 1);
    }

    // Each reason is the whole text expected between the fixed start and end of the log line.
    // SQLite's 26 means "not a database" and is also reported for sound databases that belong to
    // something else; 11 means a corrupt one.
    void unopenableStoreIsSetAside_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("garbage") << "garbage"
                                 << "file is not a database (SQLite 26)";
        QTest::newRow("another program's tables") << "foreign"
                                                  << "not a store of ours (other tables) (SQLite 26)";
        QTest::newRow("newer schema version") << "newer"
                                              << "not a store of ours (schema version 2) (SQLite 26)";
        QTest::newRow("Session table of another shape") << "shape"
                                                        << "not a store of ours (Session table differs) (SQLite 26)";
        QTest::newRow("damaged table list") << "damaged"
                                            << "database disk image is malformed (SQLite 11)";
    }

    void unopenableStoreIsSetAside()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.path() + "/statistics.store";
        if (kind == "garbage") {
            // The bytes lack the header text that every SQLite file starts with. The companions
            // get contents of their own so that the test can follow them to their new names.
            writeFile(path, QByteArray(8192, 'x'));
            writeFile(path + "-wal", "not a log");
            writeFile(path + "-shm", "not an index");
        } else if (kind == "foreign") {
            execSql(path, "CREATE TABLE Notes (body TEXT); INSERT INTO Notes VALUES ('keep me')");
        } else if (kind == "newer") {
            // The reset closes the new store at once, so that execSql changes the version with no
            // other connection open.
            StatisticsDatabase::open(path).reset();
            execSql(path, "PRAGMA user_version = 2");
        } else if (kind == "shape") {
            // The version is set to 1 so that the check of the version passes and the differing
            // columns are what gets the store refused.
            execSql(path, "CREATE TABLE Session (id TEXT, length REAL); PRAGMA user_version = 1");
        } else {
            // The header stays, the page listing the tables after it is noise.
            makeStore(path, 2);
            QFile file(path);
            // ReadWrite keeps the existing contents; WriteOnly alone would truncate the file.
            QVERIFY(file.open(QIODevice::ReadWrite));
            // The header of an SQLite file is 100 bytes long. Overwriting bytes 100 to 499 leaves
            // it valid, so the file is still taken for a database and fails as malformed (11)
            // rather than as no database (26).
            QVERIFY(file.seek(100));
            file.write(QByteArray(400, '\xA5'));
        }
        // Taken after all the damage is done, so the file set aside can be compared byte for byte
        // with what the open was given.
        const QByteArray original = readFile(path);
        LogCapture log;

        // The name of the file set aside ends in a time in seconds. The clock is read on both
        // sides of the open because a second may tick over during it.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        StatisticsStore::Opened opened = StatisticsStore::open(path, dir.path() + "/default.store");
        const qint64 after = QDateTime::currentSecsSinceEpoch();

        QVERIFY(opened.recoveredFromBrokenStore);
        QVERIFY(!opened.database->isInMemory());
        QVERIFY(opened.keptStorePath.isEmpty());
        QCOMPARE(opened.database->countAll(), 0);
        const QStringList broken = QDir(dir.path()).entryList({"statistics.store.broken-*"}, QDir::Files);
        QVERIFY2(!broken.isEmpty(), qPrintable(QDir(dir.path()).entryList().join(' ')));
        // The pattern allows digits only after the dash, which picks the main file out:
        // "statistics.store.broken-1700000000" matches, the same name with "-wal" added does not.
        // With no match, value(0) gives an empty string, which becomes 0 below and fails the range
        // check.
        const QString mainName = broken.filter(QRegularExpression("^statistics\\.store\\.broken-\\d+$")).value(0);
        const qint64 seconds = mainName.section('-', -1).toLongLong();
        QVERIFY(seconds >= before && seconds <= after);
        QCOMPARE(readFile(dir.path() + '/' + mainName), original);
        if (kind == "garbage") {
            QCOMPARE(readFile(dir.path() + '/' + mainName + "-wal"), QByteArray("not a log"));
            QCOMPARE(readFile(dir.path() + '/' + mainName + "-shm"), QByteArray("not an index"));
        }
        // Said in words the journal shows: nothing in it is the user's.
        QCOMPARE(log.texts("statistics", Logger::LogLevel::Error),
                 QStringList{"Cannot open the store: " + reason + "; it is set aside and a new one started"});
    }

    // A store that may be perfectly good but cannot be reached just now stays as it is, the
    // run keeps its statistics in memory, and a later open finds every row.
    void storeThatCannotBeReachedNowIsKept_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason"); // empty: whatever SQLite says
        // The reason is checked as part of the line's beginning, so an empty one leaves only the
        // fixed words to match. The locked row alone pins down the exact text.
        QTest::newRow("locked by another program") << "locked"
                                                   << "database is locked (SQLite 5)";
        QTest::newRow("disk full") << "full"
                                   << "";
        QTest::newRow("read-only file system") << "read-only mount"
                                               << "";
        QTest::newRow("read-only file") << "read-only file"
                                        << "";
    }

    void storeThatCannotBeReachedNowIsKept()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        PrivateTmpfs disk(1 << 20);
        QTemporaryDir dir;
        // Only these two rows depend on the private disk. The others run in the temporary folder
        // when it could not be mounted.
        if (kind == "full" || kind == "read-only mount") {
            if (!disk.isMounted())
                QSKIP("needs a file system of the test's own, which takes root's rights");
        } else if (kind == "read-only file" && runningAsRoot()) {
            // Root may write to a file whatever its permission bits say, so the store would simply
            // open and the row would test nothing.
            QSKIP("file permissions do not bind root");
        }
        const QString folder = disk.isMounted() ? disk.path() : dir.path();
        const QString path = folder + "/statistics.store";
        // The store must be made before the obstacle below is put in place, as each of them
        // prevents writing.
        makeStore(path, 2);
        // Held in an optional so that the lock can be let go before the second open, not just at
        // the end of the test.
        std::optional<SqliteWriteLock> lock;
        if (kind == "locked") {
            lock.emplace(path);
            QVERIFY(lock->isHeld());
        } else if (kind == "full") {
            disk.fill();
        } else if (kind == "read-only mount") {
            QVERIFY(disk.makeReadOnly());
        } else {
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
        }
        const QByteArray original = readFile(path);
        LogCapture log;

        StatisticsStore::Opened opened = StatisticsStore::open(path, folder + "/default.store", kShortWaits);
        QVERIFY(opened.database->isInMemory());
        QVERIFY(!opened.recoveredFromBrokenStore);
        // The path is reported only for a store that was kept. It is empty after a store was set
        // aside and after a normal open, as other checks here show.
        QCOMPARE(opened.keptStorePath, path);
        QCOMPARE(readFile(path), original);
        QCOMPARE(QDir(folder).entryList({"*.broken-*"}, QDir::Files), QStringList());
        const QStringList lines = log.texts("statistics", Logger::LogLevel::Error);
        QCOMPARE(lines.size(), 1);
        // The reason has to be readable in the line, so a "<private>" placeholder anywhere in it
        // fails the check.
        QVERIFY2(lines.first().startsWith("Cannot open the store: " + reason) && !lines.first().contains("<private>")
                     && lines.first().endsWith("; it is kept as it is and opened again when a session is to be "
                                               "saved, statistics stay in memory until then"),
                 qPrintable(lines.first()));

        // What kept it out has passed by the next start.
        lock.reset();
        disk.makeRoom();
        if (kind == "read-only file")
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The mount is not made writable again, so a second open would meet the same obstacle.
        if (kind == "read-only mount")
            return;
        StatisticsStore::Opened next = StatisticsStore::open(path, folder + "/default.store", kShortWaits);
        QVERIFY(!next.database->isInMemory());
        QVERIFY(next.keptStorePath.isEmpty());
        QCOMPARE(next.database->countAll(), 2);
    }

    // The history is the user's alone, also in a data folder others may read, and also the
    // files SQLite makes itself; files an earlier version left readable lose that.
    void storeFilesAreTheOwnersAlone_data()
    {
        QTest::addColumn<bool>("earlierStore");
        QTest::newRow("new store") << false;
        QTest::newRow("store an earlier version made readable") << true;
    }

    void storeFilesAreTheOwnersAlone()
    {
        QFETCH(bool, earlierStore);
        QTemporaryDir dir;
        const QString folder = dir.path() + "/com.wendelbrook.mac";
        QVERIFY(QDir().mkpath(folder));
        // Set explicitly because the mode mkpath gives depends on the umask of whoever runs the
        // tests.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        const QString path = folder + "/statistics.store";
        // With this umask a file created with 0666 ends up as 0644, readable by all. A result of
        // 0600 therefore has to come from the store's own doing, not from a strict umask in the
        // environment. The old value is put back before the checks, which may leave the function
        // early.
        const mode_t umask = ::umask(022);
        if (earlierStore) {
            leaveStoreWithCompanions(path, 1);
            for (const QString &suffix : StatisticsStore::kSidecarSuffixes)
                ::chmod(QFile::encodeName(path + suffix).constData(), 0644);
        }

        StatisticsStore::Opened opened = StatisticsStore::open(path, dir.path() + "/default.store");
        // A row is written first so that the write-ahead files exist when their modes are read;
        // for a missing file modeOf gives -1 and the check fails.
        record(*opened.database, session());
        ::umask(umask);
        QVERIFY(!opened.database->isInMemory());
        for (const QString &suffix : StatisticsStore::kSidecarSuffixes)
            QCOMPARE(modeOf(path + suffix), 0600);
    }

    void folderThatCannotBeMadeGivesMemoryStore()
    {
        QTemporaryDir dir;
        // A plain file takes the name of the parent folder, so nothing can be created beneath it.
        // Unlike permission bits, this stops root as well.
        writeFile(dir.path() + "/occupied", "a file where the folder should be");
        LogCapture log(true, true);
        StatisticsStore::Opened opened =
            StatisticsStore::open(dir.path() + "/occupied/statistics.store", dir.path() + "/default.store");
        QVERIFY(opened.database->isInMemory());
        QVERIFY(!opened.recoveredFromBrokenStore);
        const QStringList lines = log.texts("statistics", Logger::LogLevel::Error);
        QCOMPARE(lines.size(), 1);
        // Only the prefix is compared, which leaves open which system error follows.
        QVERIFY2(lines.first().startsWith("Cannot create the store folder: POSIX "), qPrintable(lines.first()));
    }

    void readOnlyFolderGivesMemoryStore_data()
    {
        QTest::addColumn<bool>("withBrokenStore");
        QTest::newRow("no store yet") << false;
        QTest::newRow("broken store that cannot be moved") << true;
    }

    void readOnlyFolderGivesMemoryStore()
    {
        if (runningAsRoot())
            QSKIP("file permissions do not bind root");
        QFETCH(bool, withBrokenStore);
        QTemporaryDir dir;
        const QString folder = dir.path() + "/locked";
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/statistics.store";
        if (withBrokenStore)
            writeFile(path, "garbage");
        // Read and execute without write: files inside can still be found and read, but none can
        // be created, renamed or removed, since those change the folder itself.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        StatisticsStore::Opened opened = StatisticsStore::open(path, dir.path() + "/default.store");
        // Restored before any check can leave the function, or the temporary folder could not be
        // cleaned up.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QVERIFY(opened.database->isInMemory());
        // Only garbage counts as a broken store; a folder that cannot be written is no
        // fault of a store.
        QCOMPARE(opened.recoveredFromBrokenStore, withBrokenStore);
        QVERIFY(opened.keptStorePath.isEmpty());
        // Holds for both rows: no store appears where there was none, and the broken one is still
        // under its own name.
        QCOMPARE(QFile::exists(path), withBrokenStore);
        if (withBrokenStore)
            QCOMPARE(readFile(path), QByteArray("garbage"));
    }

    void legacyStoreOfOursMovesWithItsCompanions()
    {
        QTemporaryDir dir;
        const QString legacy = dir.path() + "/default.store";
        const QString store = dir.path() + "/com.wendelbrook.mac/statistics.store";
        // The writer is killed with its rows still in the write-ahead log. The count of 3 below is
        // therefore reached only if the log moves along with the main file.
        leaveStoreWithCompanions(legacy, 3);

        StatisticsStore::Opened opened = StatisticsStore::open(store, legacy);
        QVERIFY(!opened.recoveredFromBrokenStore);
        QCOMPARE(opened.database->countAll(), 3);
        for (const QString &suffix : StatisticsStore::kSidecarSuffixes)
            QVERIFY2(!QFile::exists(legacy + suffix), qPrintable(suffix));
        QVERIFY(QFile::exists(store));
    }

    void otherLegacyFilesStayWhereTheyAre_data()
    {
        QTest::addColumn<QString>("legacyKind");
        QTest::addColumn<bool>("storeExists");
        QTest::newRow("another program's database") << "foreign" << false;
        QTest::newRow("not a database") << "garbage" << false;
        QTest::newRow("ours, but a store already exists") << "ours" << true;
    }

    void otherLegacyFilesStayWhereTheyAre()
    {
        QFETCH(QString, legacyKind);
        QFETCH(bool, storeExists);
        QTemporaryDir dir;
        const QString legacy = dir.path() + "/default.store";
        const QString store = dir.path() + "/com.wendelbrook.mac/statistics.store";
        if (legacyKind == "foreign")
            execSql(legacy, "CREATE TABLE ZSESSION (Z_PK INTEGER PRIMARY KEY)");
        else if (legacyKind == "garbage")
            writeFile(legacy, "someone else's file");
        else
            leaveStoreWithCompanions(legacy, 2);
        if (storeExists) {
            QVERIFY(QDir().mkpath(dir.path() + "/com.wendelbrook.mac"));
            // The temporary database lives until the end of this statement, so the store is closed
            // again before the open under test. It holds 1 session against the 2 in the legacy
            // file, so the count below tells which was used: 1 is right, 2 or 3 would mean that
            // legacy rows came in.
            record(*StatisticsDatabase::open(store), session());
        }
        QMap<QString, QByteArray> legacyBefore;
        for (const QString &suffix : StatisticsStore::kSidecarSuffixes)
            legacyBefore.insert(suffix, readFile(legacy + suffix));

        StatisticsStore::Opened opened = StatisticsStore::open(store, legacy);
        QVERIFY(!opened.recoveredFromBrokenStore);
        QCOMPARE(opened.database->countAll(), storeExists ? 1 : 0);
        for (const QString &suffix : StatisticsStore::kSidecarSuffixes)
            QCOMPARE(readFile(legacy + suffix), legacyBefore.value(suffix));
    }

    void failedMoveOfMainFileBringsCompanionsBack()
    {
        QTemporaryDir dir;
        const QString legacy = dir.path() + "/default.store";
        const QString target = dir.path() + "/moved.store";
        writeFile(legacy + "-wal", "wal");
        writeFile(legacy + "-shm", "shm");
        // The main file cannot be renamed onto a non-empty folder.
        writeFile(legacy, "main");
        // Only the main file's target is blocked; the names for "-wal" and "-shm" stay free.
        // Companions that were moved ahead of the main file would therefore show up there unless
        // they are brought back.
        QVERIFY(QDir().mkpath(target + "/blocker"));
        LogCapture log;

        QVERIFY(!StatisticsStore::moveStore(legacy, target));
        QCOMPARE(readFile(legacy + "-wal"), QByteArray("wal"));
        QCOMPARE(readFile(legacy + "-shm"), QByteArray("shm"));
        QCOMPARE(readFile(legacy), QByteArray("main"));
        QVERIFY(!QFile::exists(target + "-wal"));
        QVERIFY(!QFile::exists(target + "-shm"));
        QCOMPARE(log.texts("statistics", Logger::LogLevel::Error).size(), 1);
    }

    // A writer killed at any moment leaves a database that opens with every committed row
    // and at most the one row it was committing.
    void killedWriterLeavesAWholeDatabase()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/statistics.store";
        // All rounds use the same file, so each writer starts on what the killed one before it
        // left and the open that followed it.
        for (int round = 0; round < 5; ++round) {
            QProcess child;
            child.start(writerPath(), {path, QStringLiteral("loop")});
            QVERIFY(child.waitForStarted());
            // Output means that at least one row has been confirmed, so the kill cannot come
            // before there is anything to lose.
            QVERIFY(child.waitForReadyRead(10000));
            // The upper bound is exclusive, giving 1 to 39 milliseconds, so that the kill lands at
            // a different point of the writer's work each time.
            QTest::qWait(int(QRandomGenerator::global()->bounded(1, 40)));
            ::kill(pid_t(child.processId()), SIGKILL);
            // The process must be gone before the store is opened, and its remaining output must
            // have arrived before the last line is read.
            QVERIFY(child.waitForFinished(10000));
            // Without trimming, the final newline would yield an empty last element, which reads
            // as 0.
            const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
            const qint64 confirmedThisRound = lines.last().toLongLong();
            QVERIFY(confirmedThisRound > 0);

            StatisticsStore::Opened opened = StatisticsStore::open(path, dir.path() + "/default.store");
            QVERIFY(!opened.recoveredFromBrokenStore);
            // Counted over a second connection while the first is still open, so the two views of
            // the file have to agree.
            const Inspection seen = inspect(path);
            QCOMPARE(seen.integrity, QStringLiteral("ok"));
            QCOMPARE(seen.rows, opened.database->countAll());
            // The writer's numbers start afresh each round, so earlier rows are added. With 120
            // rows from before and 35 as the last line, 155 or 156 rows pass: the extra one was
            // committed, but the kill came before it was reported.
            QVERIFY2(seen.rows >= m_confirmed + confirmedThisRound && seen.rows <= m_confirmed + confirmedThisRound + 1,
                     qPrintable(
                         QStringLiteral("%1 rows, %2 confirmed").arg(seen.rows).arg(m_confirmed + confirmedThisRound)));
            // Takes the rows really found, not those confirmed. If 156 were there with 155
            // confirmed, the next round has to start from 156.
            m_confirmed = seen.rows;
        }
    }

private:
    // The rows in the store at the end of the previous round, 0 before the first, when there is no
    // file yet.
    qint64 m_confirmed = 0;
};

// Provides a main with a QCoreApplication and no GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(StatisticsStoreTest)
#include "tst_StatisticsStore.moc"
