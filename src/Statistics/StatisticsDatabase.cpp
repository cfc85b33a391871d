#include "Statistics/StatisticsDatabase.h"

#include "Statistics/SqliteError.h"

#include "Statistics/StatisticsStore.h"

#include <QFile>
#include <QStringList>

#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QStringList &sessionColumns()
{
    static const QStringList columns{QStringLiteral("id"),          QStringLiteral("duration"),
                                     QStringLiteral("completedAt"), QStringLiteral("interrupted"),
                                     QStringLiteral("createdAt"),   QStringLiteral("updatedAt")};
    return columns;
}

// One prepared statement, finalized when it goes out of scope.
class Statement {
public:
    Statement(sqlite3 *db, const char *sql)
        : m_db(db)
    {
        const int rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
        if (rc != SQLITE_OK)
            throw SqliteError::fromDatabase(db, rc);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    void bind(int index, qint64 value) { check(sqlite3_bind_int64(m_stmt, index, value)); }
    void bind(int index, double value) { check(sqlite3_bind_double(m_stmt, index, value)); }
    void bind(int index, const QString &value)
    {
        const QByteArray utf8 = value.toUtf8();
        check(sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
    }

    // True while a row is there to read.
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw SqliteError::fromDatabase(m_db, rc);
    }

    qint64 int64(int column) const { return sqlite3_column_int64(m_stmt, column); }
    double real(int column) const { return sqlite3_column_double(m_stmt, column); }
    QString text(int column) const
    {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return QString::fromUtf8(bytes, sqlite3_column_bytes(m_stmt, column));
    }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            throw SqliteError::fromDatabase(m_db, rc);
    }

    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

qint64 toMillis(const QDateTime &date)
{
    return date.toMSecsSinceEpoch();
}

// The first column of every row of a query.
QStringList firstColumn(sqlite3 *db, const char *sql)
{
    Statement statement(db, sql);
    QStringList values;
    while (statement.step())
        values.append(statement.text(0));
    return values;
}

QStringList tableNames(sqlite3 *db)
{
    return firstColumn(db, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name");
}

QStringList columnsOfSessionTable(sqlite3 *db)
{
    return firstColumn(db, "SELECT name FROM pragma_table_info('Session') ORDER BY cid");
}

// What the user focused on and when is theirs alone. SQLite makes a new store 0644 less
// the umask, and gives the companions it creates the main file's mode: so the main file
// is made 0600 before SQLite sees it, and a main file an earlier version left readable by
// others loses those bits (no bit is added to it: a store the user made read-only stays
// so). The companions are SQLite's working files and are always 0600: one left read-only
// by a run on a read-only store would keep every later run from writing. What cannot be
// changed here is left to the open that follows, which reports it.
void keepToOwner(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    for (const QString &suffix : StatisticsStore::kSidecarSuffixes) {
        const QByteArray file = QFile::encodeName(path + suffix);
        struct stat info { };
        if (::lstat(file.constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        const mode_t mode = info.st_mode & 0777;
        const mode_t wanted = suffix.isEmpty() ? (mode & 0700) : 0600;
        if (mode != wanted)
            ::chmod(file.constData(), wanted);
    }
}

} // namespace

StatisticsDatabase::StatisticsDatabase(sqlite3 *db, bool inMemory)
    : m_db(db)
    , m_inMemory(inMemory)
{
}

StatisticsDatabase::~StatisticsDatabase()
{
    sqlite3_close_v2(m_db);
}

std::unique_ptr<StatisticsDatabase> StatisticsDatabase::open(const QString &path, OpenOptions options)
{
    return openAt(path, false, options);
}

std::unique_ptr<StatisticsDatabase> StatisticsDatabase::openInMemory()
{
    return openAt(QStringLiteral(":memory:"), true, {});
}

std::unique_ptr<StatisticsDatabase> StatisticsDatabase::openAt(const QString &path, bool inMemory, OpenOptions options)
{
    // A file that is not a database is refused before SQLite sees it, so neither it nor
    // the companions beside it are touched: whoever looks at the set-aside copy later
    // finds it as it was.
    if (!inMemory) {
        keepToOwner(path);
        QFile file(path);
        if (file.exists() && file.size() > 0) {
            // A file that cannot be read says nothing about what it holds.
            if (!file.open(QIODevice::ReadOnly)) {
                throw SqliteError(file.error() == QFileDevice::PermissionsError ? SQLITE_PERM : SQLITE_CANTOPEN,
                                  file.errorString());
            }
            const QByteArray header = file.read(16);
            if (file.error() == QFileDevice::ReadError)
                throw SqliteError(SQLITE_IOERR_READ, file.errorString());
            if (header != QByteArray("SQLite format 3", 16))
                throw SqliteError(SQLITE_NOTADB, QStringLiteral("not an SQLite database"));
        }
    }
    sqlite3 *db = nullptr;
    const QByteArray name = inMemory ? path.toUtf8() : QFile::encodeName(path);
    const int rc = sqlite3_open_v2(name.constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const SqliteError error = SqliteError::fromDatabase(db, rc);
        sqlite3_close_v2(db);
        throw error;
    }
    std::unique_ptr<StatisticsDatabase> database(new StatisticsDatabase(db, inMemory));
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, int(options.busyTimeout.count()));
    // Read before anything is written: another program's database is left as it was.
    const bool isNew = database->checkSchema();
    if (!inMemory) {
        Statement journal(db, "PRAGMA journal_mode=WAL");
        if (!journal.step() || journal.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            throw SqliteError(SQLITE_CANTOPEN, QStringLiteral("WAL mode refused"));
    }
    // In WAL mode NORMAL keeps every commit atomic and survives a crash of the process;
    // only a power cut may lose the last commits, never the file.
    database->exec("PRAGMA synchronous=NORMAL");
    // A deleted row's bytes are overwritten with zeros in the pages that change, rather
    // than left in free space for anyone reading the file.
    database->exec("PRAGMA secure_delete=ON");
    database->writeSchema(isNew);
    return database;
}

bool StatisticsDatabase::holdsSessionTable(const QString &path)
{
    if (!QFile::exists(path))
        return false;
    sqlite3 *db = nullptr;
    const QByteArray name = QFile::encodeName(path);
    const int rc = sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    bool ours = false;
    if (rc == SQLITE_OK) {
        try {
            ours = columnsOfSessionTable(db) == sessionColumns();
        } catch (const SqliteError &) {
            ours = false;
        }
    }
    sqlite3_close_v2(db);
    return ours;
}

void StatisticsDatabase::exec(const char *sql)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    sqlite3_free(message);
    if (rc != SQLITE_OK)
        throw SqliteError::fromDatabase(m_db, rc);
}

bool StatisticsDatabase::checkSchema()
{
    qint64 version = 0;
    {
        Statement statement(m_db, "PRAGMA user_version");
        if (statement.step())
            version = statement.int64(0);
    }
    if (version == kSchemaVersion) {
        if (columnsOfSessionTable(m_db) != sessionColumns())
            throw SqliteError::foreignSchema(QStringLiteral("Session table differs"));
        return false;
    }
    if (version != 0)
        throw SqliteError::foreignSchema(QStringLiteral("schema version %1").arg(version));
    if (!tableNames(m_db).isEmpty())
        throw SqliteError::foreignSchema(QStringLiteral("other tables"));
    return true;
}

void StatisticsDatabase::writeSchema(bool isNew)
{
    // Also for an existing store: one that cannot be written is of no use, and this finds
    // out now rather than at the first save.
    beginTransaction();
    try {
        if (isNew) {
            exec("CREATE TABLE Session ("
                 " id TEXT NOT NULL UNIQUE,"
                 " duration REAL NOT NULL,"
                 " completedAt INTEGER NOT NULL,"
                 " interrupted INTEGER NOT NULL,"
                 " createdAt INTEGER NOT NULL,"
                 " updatedAt INTEGER NOT NULL)");
            exec("CREATE INDEX Session_completedAt ON Session (completedAt)");
        }
        exec("PRAGMA user_version = 1");
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

void StatisticsDatabase::beginTransaction()
{
    exec("BEGIN IMMEDIATE");
}

void StatisticsDatabase::commit()
{
    exec("COMMIT");
}

void StatisticsDatabase::rollback() noexcept
{
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void StatisticsDatabase::insert(const SyncableSession &session)
{
    Statement statement(m_db,
                        "INSERT INTO Session (id, duration, completedAt, interrupted, createdAt, updatedAt)"
                        " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    statement.bind(1, session.id.toString(QUuid::WithoutBraces));
    statement.bind(2, session.duration);
    statement.bind(3, toMillis(session.completedAt));
    statement.bind(4, qint64(session.interrupted ? 1 : 0));
    statement.bind(5, toMillis(session.createdAt));
    statement.bind(6, toMillis(session.updatedAt));
    statement.step();
}

bool StatisticsDatabase::holds(const QUuid &id)
{
    Statement statement(m_db, "SELECT 1 FROM Session WHERE id = ?1");
    statement.bind(1, id.toString(QUuid::WithoutBraces));
    return statement.step();
}

DailyStats StatisticsDatabase::totalsSince(const QDateTime &since)
{
    Statement statement(m_db,
                        "SELECT count(*), total(duration) FROM Session"
                        " WHERE completedAt >= ?1 AND interrupted = 0");
    statement.bind(1, toMillis(since));
    DailyStats stats;
    if (statement.step()) {
        stats.sessionCount = int(statement.int64(0));
        stats.totalFocusTime = statement.real(1);
    }
    return stats;
}

bool StatisticsDatabase::hasCompletedBetween(const QDateTime &from, const QDateTime &until)
{
    Statement statement(m_db,
                        "SELECT EXISTS (SELECT 1 FROM Session"
                        " WHERE completedAt >= ?1 AND completedAt < ?2 AND interrupted = 0)");
    statement.bind(1, toMillis(from));
    statement.bind(2, toMillis(until));
    return statement.step() && statement.int64(0) != 0;
}

qint64 StatisticsDatabase::deleteCompletedBefore(const QDateTime &cutoff)
{
    Statement statement(m_db, "DELETE FROM Session WHERE completedAt < ?1");
    statement.bind(1, toMillis(cutoff));
    statement.step();
    return sqlite3_changes64(m_db);
}

qint64 StatisticsDatabase::countAll()
{
    Statement statement(m_db, "SELECT count(*) FROM Session");
    return statement.step() ? statement.int64(0) : 0;
}

void StatisticsDatabase::deleteAll()
{
    exec("DELETE FROM Session");
}

void StatisticsDatabase::setBusyTimeout(std::chrono::milliseconds timeout)
{
    sqlite3_busy_timeout(m_db, int(timeout.count()));
}

void StatisticsDatabase::checkpoint()
{
    if (m_inMemory)
        return;
    // The log still holds the pages as they were before the delete; TRUNCATE copies the
    // latest pages into the file and cuts the log to nothing.
    const int rc = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw SqliteError::fromDatabase(m_db, rc);
}
