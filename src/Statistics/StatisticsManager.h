#pragma once

#include "Platform/Scheduler.h"
#include "Statistics/DailyStats.h"
#include "Statistics/StatisticsDatabase.h"
#include "Statistics/SyncableSession.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimeZone>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class SessionOutbox;
class UserDefaults;

// The user's local record of finished focus sessions: records them, answers today's
// totals, and erases them at sign-out.
//
// The erase is guarded by "wendelbrook.stats.erasePending" in the settings, which
// survives a quit or crash. While it is set every operation first finishes the erase;
// while a sign-out holds the erase back (between markErasePending() and deleteAllData())
// operations skip their work instead. The hold lives in memory only, so after a crash
// during sign-out the next start erases at construction.
//
// Every store access is a short SQLite statement on an indexed table, so the operations
// run inline on the main thread (well under a millisecond at ten thousand rows).
// Failures are logged and absorbed, except the erase's, which deleteAllData() throws.
//
// A session the store cannot take (a full disk, a store another program locks) is kept in
// memory, counted in the totals, and written as soon as the store takes it: at the next
// operation, and every kUnsavedRetryDelay meanwhile. The same holds while the store on
// disk could not be opened at start: it is opened again whenever sessions wait to be
// written, and they go into it oldest first. The sessions waiting are also kept in a file
// beside the settings (as the session outbox keeps its events), rewritten whenever they
// change, so that a quit or a crash loses none: the next start takes them in, oldest first,
// and a session the store already holds is not written again. At most kWaitingLimit wait;
// older ones are dropped with a log line. An erase drops them, and their file, with the rest.
class StatisticsManager : public QObject {
    Q_OBJECT

public:
    enum class StoreOperation { Fetch, Save };

    static constexpr const char *kErasePendingKey = "wendelbrook.stats.erasePending";
    static constexpr const char *kLastSyncKey = "wendelbrook.stats.lastSync";
    static constexpr const char *kRecentObjectivesKey = "wendelbrook.recentObjectives";

    using EraseSessions = std::function<void(StatisticsDatabase &)>;
    // Throws to make the access it precedes fail.
    using StoreFault = std::function<void(StoreOperation)>;
    using Now = std::function<QDateTime()>;
    using CurrentTimeZone = std::function<QTimeZone()>;
    using FirstDayOfWeek = std::function<Qt::DayOfWeek()>;

    struct Options {
        bool inMemory = false;
        // Empty: StatisticsStore::defaultStorePath() and legacyStorePath().
        QString storePath;
        QString legacyStorePath;
        StatisticsDatabase::OpenOptions storeOptions;
        // Empty: delete every row and commit.
        EraseSessions eraseSessions;
        Now now;
        CurrentTimeZone timeZone;
        // Empty: the system locale's, read at each call.
        FirstDayOfWeek firstDayOfWeek;
        // Empty: Scheduling::continuous(). Times the next write of unsaved sessions.
        Scheduler schedule;
    };

    // How long unsaved sessions wait before the store is tried again, when no operation
    // tries it sooner.
    static constexpr std::chrono::seconds kUnsavedRetryDelay{30};

    // The most sessions that wait for the store; a waiting month of pomos around the clock.
    static constexpr qsizetype kWaitingLimit = 1000;
    static inline const QString kWaitingFileName = QStringLiteral("statistics-waiting.json");
    // The longest text of one waiting session in its file. A session holds nothing of the
    // user's own words, only fields of bounded width: its id (36 characters), three dates in
    // UTC with milliseconds (24 each: a date past the year 9999 is written empty), a duration
    // (a double, at most 24 characters the shortest way JSON writes it, "-1.7976931348623157e+308")
    // and "false"; with their names and JSON's punctuation, 220 bytes.
    static constexpr qsizetype kLongestWaitingEntry = 220;
    // The largest file of waiting sessions the writer makes: kWaitingLimit sessions at their
    // longest, a comma between two, inside {"sessions":[ and ],"version":1} (27 bytes). Only
    // a regular file of at most this size is read; anything else is kept aside unread.
    static constexpr qsizetype kWaitingFileLimit = kWaitingLimit * (kLongestWaitingEntry + 1) - 1 + 27;
    // A waiting session is taken in only with a duration above zero and no longer than this.
    // The longest pomo the settings allow is an hour, and one taken up from the service is
    // measured between a start and an end that other devices' clocks gave; no session runs
    // for a day.
    static constexpr std::chrono::seconds kLongestSession = std::chrono::hours(24);
    // ... and completed neither before 2000-01-01 (UTC) nor more than this ahead of the clock.
    static constexpr std::chrono::hours kCompletionAheadLimit{24};
    // The file of waiting sessions that belongs to the settings at settingsFilePath.
    static QString waitingPathBeside(const QString &settingsFilePath);

    // Sessions older than this many calendar days are removed by cleanupOldSessions().
    static constexpr int kRetentionDays = 90;

    // Opens the store (see StatisticsStore::open) and finishes a pending erase at once.
    // `defaults` must outlive the manager.
    StatisticsManager(UserDefaults &defaults, Options options, QObject *parent = nullptr);
    // The application's store on disk.
    explicit StatisticsManager(UserDefaults &defaults, QObject *parent = nullptr);
    ~StatisticsManager() override;

    void recordSession(const SyncableSession &session);
    // Sessions completed since the last local midnight (in the time zone of the moment of
    // the call) and not interrupted.
    DailyStats todayStats();
    qint64 totalSessionsCount();
    // Like todayStats(), from the start of the current week (the locale's first day).
    DailyStats weekStats();
    // Consecutive days, back from today, each with at least one session not interrupted;
    // 0 when today has none.
    int currentStreak();
    // Removes every session completed more than kRetentionDays calendar days ago.
    void cleanupOldSessions();

    // Sign-out has begun: set the erase mark and hold the erase back.
    void markErasePending();
    // Sign-out has ended: set the mark, release the hold and erase. Throws the erase's
    // error; the mark then stays set for the next attempt.
    void deleteAllData();

    bool recoveredFromBrokenStore() const { return m_recoveredFromBrokenStore; }
    // The store on disk could not be opened yet this run and is tried again when a session
    // is to be saved; an erase meanwhile removes it.
    const QString &keptStorePath() const { return m_keptStorePath; }
    bool isUnavailable() const { return m_unavailable; }
    bool isStoreInMemory() const { return m_database->isInMemory(); }
    // Sessions recorded but not yet written, oldest first.
    const QList<SyncableSession> &unsavedSessions() const { return m_unsaved; }

    void setStoreFault(StoreFault fault) { m_storeFault = std::move(fault); }
    // The outbox whose pending events the erase discards; held weakly.
    void setOutbox(SessionOutbox *outbox);

private:
    // False when the operation must skip its work.
    bool passErasePendingGate();
    void erase();
    DailyStats totalsSince(const QDateTime &since);
    QDateTime startOfToday() const;
    // Writes the unsaved sessions, each in a transaction of its own, oldest first, until
    // one fails; then waits for the retry. False when one was not written.
    bool saveUnsaved();
    // Tries once more to open the store on disk that this run has not opened yet.
    bool openAwaitedStore();
    void scheduleUnsavedRetry();
    // Keeps at most kWaitingLimit unsaved sessions, the newest.
    void boundUnsaved();
    // Writes the unsaved sessions to their file when they changed since it was last
    // written (removes it when none wait).
    void keepUnsaved();
    // The sessions an earlier run left waiting, ahead of this run's.
    void takeInUnsaved();
    bool hasUnsavedBetween(const QDateTime &from, const QDateTime &until) const;

    UserDefaults &m_defaults;
    QString m_storePath;
    QString m_legacyStorePath;
    StatisticsDatabase::OpenOptions m_storeOptions;
    std::unique_ptr<StatisticsDatabase> m_database;
    // The store on disk could not be opened: the database is a stand-in in memory, which
    // takes no sessions (they wait with the unsaved ones for the store).
    bool m_storeAwaited = false;
    EraseSessions m_eraseSessions;
    Now m_now;
    CurrentTimeZone m_timeZone;
    FirstDayOfWeek m_firstDayOfWeek;
    bool m_eraseHeldForSignOut = false;
    bool m_recoveredFromBrokenStore = false;
    QString m_keptStorePath;
    // The file the store is open on; empty while it is in memory.
    QString m_openedStorePath;
    bool m_unavailable = false;
    StoreFault m_storeFault;
    QPointer<SessionOutbox> m_outbox;
    Scheduler m_schedule;
    QList<SyncableSession> m_unsaved;
    QString m_unsavedPath;
    // What the file of unsaved sessions holds, as far as this run knows.
    QList<SyncableSession> m_unsavedOnFile;
    // The file the start could not read could not be kept aside either.
    bool m_unsavedFileUnkept = false;
    Cancel m_cancelUnsavedRetry;
    // The first failure of a run of them is an error; the retries are only noted.
    bool m_unsavedReported = false;
};
