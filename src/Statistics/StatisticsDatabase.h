#pragma once

#include "Statistics/DailyStats.h"
#include "Statistics/SyncableSession.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <memory>

struct sqlite3;

// How a statistics database on disk is opened.
struct StatisticsOpenOptions {
    // How long a statement waits for a lock another connection holds.
    std::chrono::milliseconds busyTimeout{2000};
};

// One open statistics database: a single `Session` table (schema version 1) in an SQLite
// file in WAL mode, or in memory. Dates are stored as whole milliseconds since 1970 UTC,
// so a session at exactly midnight compares as exactly midnight.
//
// The file and its companions are the owner's alone (0600), and deleted rows are
// overwritten, not just unlinked from the table.
//
// Every failure throws SqliteError. Main thread only.
class StatisticsDatabase {
public:
    static constexpr int kSchemaVersion = 1;

    using OpenOptions = StatisticsOpenOptions;

    // Opens or creates the store at `path` and proves it usable before returning: SQLite
    // opens files lazily, so the journal mode and the schema are read (or written, for a
    // new file) here, and a file that is not a database, holds another schema or cannot
    // be written fails now rather than at the first save.
    static std::unique_ptr<StatisticsDatabase> open(const QString &path, OpenOptions options = {});
    static std::unique_ptr<StatisticsDatabase> openInMemory();
    // Whether `path` is an SQLite database holding this application's `Session` table.
    // Reads only: never writes, checkpoints or creates a companion file beside it.
    static bool holdsSessionTable(const QString &path);

    ~StatisticsDatabase();
    StatisticsDatabase(const StatisticsDatabase &) = delete;
    StatisticsDatabase &operator=(const StatisticsDatabase &) = delete;

    bool isInMemory() const { return m_inMemory; }
    // How long statements from now on wait for a lock another connection holds.
    void setBusyTimeout(std::chrono::milliseconds timeout);

    void beginTransaction();
    void commit();
    // Never throws; a rollback with no transaction open does nothing.
    void rollback() noexcept;

    void insert(const SyncableSession &session);
    // Whether a session with this id is stored.
    bool holds(const QUuid &id);
    // Count and summed duration of the sessions completed at or after `since` and not
    // interrupted; there is no upper bound.
    DailyStats totalsSince(const QDateTime &since);
    // Whether a session not interrupted was completed in [from, until).
    bool hasCompletedBetween(const QDateTime &from, const QDateTime &until);
    // Deletes every session, interrupted or not, completed before `cutoff`; answers how many.
    qint64 deleteCompletedBefore(const QDateTime &cutoff);
    qint64 countAll();
    void deleteAll();
    // Moves every committed page from the write-ahead log into the file and empties the
    // log, so pages that held deleted rows are nowhere in the files any more.
    void checkpoint();

private:
    explicit StatisticsDatabase(sqlite3 *db, bool inMemory);
    static std::unique_ptr<StatisticsDatabase> openAt(const QString &path, bool inMemory, OpenOptions options);
    void exec(const char *sql);
    // True for an empty database; throws for one that is not ours.
    bool checkSchema();
    void writeSchema(bool isNew);

    sqlite3 *m_db;
    bool m_inMemory;
};
