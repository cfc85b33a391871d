#include "Statistics/StatisticsManager.h"

#include "Logging/Logger.h"
#include "Platform/Scheduling.h"
#include "Platform/UnreadableCopies.h"
#include "Settings/UserDefaults.h"
#include "Services/SessionOutbox.h"
#include "Services/FileOutboxStorage.h"
#include "Statistics/StatisticsStore.h"

#include "Platform/FileReplacement.h"
#include "Platform/RegularFileRead.h"
#include "Statistics/SyncableChange.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <utility>

namespace {

const QString kStatisticsComponent = QStringLiteral("statistics");

void logFailure(const char *text, const std::exception &error)
{
    QString domain;
    qint64 code = 0;
    if (const auto *appError = dynamic_cast<const AppError *>(&error)) {
        domain = appError->domain();
        code = appError->code();
    } else {
        // Same wording as Logger::summary for errors outside the project's form.
        const QString summary = Logger::summary(error);
        domain = summary.left(summary.lastIndexOf(QStringLiteral(" code ")));
    }
    Logger::shared().error(kStatisticsComponent, {QString::fromUtf8(text), ": ", pub(domain), " ", pub(code)});
}

const QString kWaitingSessions = QStringLiteral("sessions");

QByteArray encodeWaiting(const QList<SyncableSession> &sessions)
{
    QJsonArray array;
    for (const SyncableSession &session : sessions)
        array.append(SyncableChange::encode(session));
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), 1}, {kWaitingSessions, array}})
        .toJson(QJsonDocument::Compact);
}

// Where a session of the file stands against the figures the totals and the streak would
// take from it as they are.
enum class WaitingRange { Within, Duration, Completion };

WaitingRange rangeOfWaiting(const SyncableSession &session, const QDateTime &earliest, const QDateTime &latest)
{
    if (!(session.duration > 0) || session.duration > double(StatisticsManager::kLongestSession.count()))
        return WaitingRange::Duration;
    if (session.completedAt < earliest || session.completedAt > latest)
        return WaitingRange::Completion;
    return WaitingRange::Within;
}

// The sessions in the file, oldest first; each that cannot be read, or whose figures are out
// of range, is dropped on its own. A file that cannot be read at all is kept aside, so that
// the next write does not replace it; `unkept` tells when it could not be.
QList<SyncableSession> readWaiting(const QString &path, const QDateTime &now, bool &unkept)
{
    FileReplacement::removeLeftoverCopies(path);
    const auto keepAside = [&path, &unkept](const char *why) {
        const std::optional<QString> aside = UnreadableCopies::moveAside(path);
        unkept = !aside;
        Logger::shared().error(kStatisticsComponent,
                               {"Waiting sessions unreadable (", pub(why), "), ",
                                aside ? "kept aside as " : "and not kept aside: ", priv(aside.value_or(path))});
    };
    const RegularFileRead file = RegularFileRead::of(path, StatisticsManager::kWaitingFileLimit);
    if (file.missing)
        return {};
    if (!file.bytes) {
        keepAside(file.refusal);
        return {};
    }
    const QJsonDocument document = QJsonDocument::fromJson(*file.bytes);
    if (!document.isObject() || !document.object().value(kWaitingSessions).isArray()) {
        keepAside("not a list of sessions");
        return {};
    }
    const QDateTime earliest(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QDateTime latest = now.addSecs(std::chrono::seconds(StatisticsManager::kCompletionAheadLimit).count());
    QList<SyncableSession> sessions;
    qint64 unreadable = 0;
    qint64 longOrShort = 0;
    qint64 misdated = 0;
    for (const QJsonValue &element : document.object().value(kWaitingSessions).toArray()) {
        const std::optional<SyncableSession> session = SyncableChange::decodeSession(element.toObject());
        if (!session) {
            ++unreadable;
            continue;
        }
        switch (rangeOfWaiting(*session, earliest, latest)) {
        case WaitingRange::Within:
            sessions.append(*session);
            break;
        case WaitingRange::Duration:
            ++longOrShort;
            break;
        case WaitingRange::Completion:
            ++misdated;
            break;
        }
    }
    if (unreadable > 0)
        Logger::shared().error(kStatisticsComponent, {"Dropped ", pub(unreadable), " unreadable waiting sessions"});
    if (longOrShort + misdated > 0) {
        Logger::shared().error(kStatisticsComponent,
                               {"Dropped ", pub(longOrShort + misdated), " waiting sessions out of range: ",
                                pub(longOrShort), " by duration, ", pub(misdated), " by completion date"});
    }
    return sessions;
}

} // namespace

QString StatisticsManager::waitingPathBeside(const QString &settingsFilePath)
{
    return QFileInfo(settingsFilePath).absoluteDir().filePath(kWaitingFileName);
}

StatisticsManager::StatisticsManager(UserDefaults &defaults, Options options, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_storePath(options.storePath.isEmpty() ? StatisticsStore::defaultStorePath() : options.storePath)
    , m_legacyStorePath(options.legacyStorePath.isEmpty() ? StatisticsStore::legacyStorePath()
                                                          : options.legacyStorePath)
    , m_storeOptions(options.storeOptions)
    , m_eraseSessions(options.eraseSessions ? std::move(options.eraseSessions)
                                            : EraseSessions([](StatisticsDatabase &database) {
                                                  database.beginTransaction();
                                                  database.deleteAll();
                                                  database.commit();
                                              }))
    , m_now(options.now ? std::move(options.now) : Now([] { return QDateTime::currentDateTimeUtc(); }))
    , m_timeZone(options.timeZone ? std::move(options.timeZone)
                                  : CurrentTimeZone([] { return QTimeZone::systemTimeZone(); }))
    , m_firstDayOfWeek(options.firstDayOfWeek ? std::move(options.firstDayOfWeek)
                                              : FirstDayOfWeek([] { return QLocale::system().firstDayOfWeek(); }))
    , m_schedule(options.schedule ? std::move(options.schedule) : Scheduling::continuous())
{
    if (options.inMemory) {
        m_database = StatisticsStore::inMemory();
        // Nothing on disk is this manager's.
        m_legacyStorePath.clear();
    } else {
        StatisticsStore::Opened opened = StatisticsStore::open(m_storePath, m_legacyStorePath, m_storeOptions);
        m_database = std::move(opened.database);
        m_storeAwaited = m_database->isInMemory();
        m_recoveredFromBrokenStore = opened.recoveredFromBrokenStore;
        m_keptStorePath = std::move(opened.keptStorePath);
        m_openedStorePath = std::move(opened.openedPath);
    }
    m_unsavedPath = waitingPathBeside(m_defaults.filePath());
    if (m_defaults.boolValue(QString::fromLatin1(kErasePendingKey))) {
        try {
            erase();
        } catch (const std::exception &error) {
            logFailure("Failed to retry the pending erase", error);
        }
    }
    // An erase still owed holds the file: it is the previous account's.
    if (!m_defaults.boolValue(QString::fromLatin1(kErasePendingKey)))
        takeInUnsaved();
}

void StatisticsManager::takeInUnsaved()
{
    m_unsavedOnFile = readWaiting(m_unsavedPath, m_now(), m_unsavedFileUnkept);
    if (m_unsavedOnFile.isEmpty())
        return;
    m_unsaved = m_unsavedOnFile;
    boundUnsaved();
    Logger::shared().info(
        kStatisticsComponent,
        {"Taking in ", pub(qint64(m_unsaved.size())), " sessions that waited for the store in an earlier run"});
    saveUnsaved();
}

void StatisticsManager::boundUnsaved()
{
    const qsizetype over = m_unsaved.size() - kWaitingLimit;
    if (over <= 0)
        return;
    m_unsaved.remove(0, over);
    Logger::shared().error(kStatisticsComponent,
                           {"Dropped the ", pub(qint64(over)),
                            " oldest of the sessions waiting for "
                            "the store, past ",
                            pub(qint64(kWaitingLimit))});
}

void StatisticsManager::keepUnsaved()
{
    if (m_unsaved == m_unsavedOnFile)
        return;
    // What could not be kept aside is neither written over nor removed: each change tries to
    // keep it first. Once it went by other hands there is nothing left to keep.
    if (m_unsavedFileUnkept) {
        if (UnreadableCopies::isVacant(m_unsavedPath)) {
            Logger::shared().info(kStatisticsComponent,
                                  {"The unreadable waiting sessions file is gone; writing again"});
        } else if (const std::optional<QString> aside = UnreadableCopies::moveAside(m_unsavedPath)) {
            Logger::shared().info(kStatisticsComponent, {"Waiting sessions file kept aside as ", priv(*aside)});
        } else {
            Logger::shared().error(kStatisticsComponent,
                                   {"Waiting sessions not written: the unreadable file could not be kept aside"});
            return;
        }
        m_unsavedFileUnkept = false;
    }
    m_unsavedOnFile = m_unsaved;
    if (m_unsaved.isEmpty()) {
        if (!QFile::remove(m_unsavedPath) && QFileInfo::exists(m_unsavedPath))
            Logger::shared().error(kStatisticsComponent, {"Waiting sessions file not removed: ", priv(m_unsavedPath)});
        return;
    }
    const QString folder = QFileInfo(m_unsavedPath).absolutePath();
    // The settings' folder, private like the settings make it.
    if (!QFileInfo(folder).isDir() && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (const auto failure = FileReplacement::replace(m_unsavedPath, encodeWaiting(m_unsaved))) {
        Logger::shared().error(kStatisticsComponent,
                               {"Waiting sessions not written: could not ", pub(failure->step), " (errno ",
                                pub(qint64(failure->error)), ")"});
    }
}

StatisticsManager::StatisticsManager(UserDefaults &defaults, QObject *parent)
    : StatisticsManager(defaults, Options{}, parent)
{
}

StatisticsManager::~StatisticsManager()
{
    if (const Cancel cancel = std::exchange(m_cancelUnsavedRetry, nullptr))
        cancel();
}

void StatisticsManager::setOutbox(SessionOutbox *outbox)
{
    m_outbox = outbox;
}

bool StatisticsManager::passErasePendingGate()
{
    // Read afresh every time: another part of the application may set the mark.
    if (!m_defaults.boolValue(QString::fromLatin1(kErasePendingKey)))
        return true;
    if (m_eraseHeldForSignOut)
        return false;
    try {
        erase();
        return true;
    } catch (const std::exception &error) {
        logFailure("Failed to retry the pending erase", error);
        return false;
    }
}

void StatisticsManager::recordSession(const SyncableSession &session)
{
    if (!passErasePendingGate())
        return;
    m_unsaved.append(session);
    boundUnsaved();
    saveUnsaved();
}

bool StatisticsManager::saveUnsaved()
{
    if (!m_unsaved.isEmpty() && m_storeAwaited && !openAwaitedStore()) {
        // The start has said why the store is not open; sessions waiting for it are no
        // further error.
        if (!std::exchange(m_unsavedReported, true)) {
            Logger::shared().info(kStatisticsComponent, "Session kept in memory until the store can be opened");
        } else {
            Logger::shared().debug(kStatisticsComponent,
                                   {"Store still not open, ", pub(qint64(m_unsaved.size())), " unsaved sessions"});
        }
        scheduleUnsavedRetry();
        keepUnsaved();
        return false;
    }
    while (!m_unsaved.isEmpty()) {
        // One transaction per row: a failure leaves nothing half-saved behind, and the
        // row stays with the unsaved ones.
        try {
            m_database->beginTransaction();
            // Written before a crash kept its file from hearing so.
            if (!m_database->holds(m_unsaved.constFirst().id))
                m_database->insert(m_unsaved.constFirst());
            if (m_storeFault)
                m_storeFault(StoreOperation::Save);
            m_database->commit();
        } catch (const std::exception &error) {
            m_database->rollback();
            if (!m_unsavedReported) {
                m_unsavedReported = true;
                logFailure("Failed to save session", error);
                Logger::shared().info(kStatisticsComponent, "Session kept in memory until the store takes it");
            } else {
                Logger::shared().debug(kStatisticsComponent,
                                       {"Store still refuses ", pub(qint64(m_unsaved.size())),
                                        " unsaved sessions: ", pub(Logger::summary(error))});
            }
            scheduleUnsavedRetry();
            keepUnsaved();
            return false;
        }
        m_unsaved.removeFirst();
    }
    keepUnsaved();
    if (const Cancel cancel = std::exchange(m_cancelUnsavedRetry, nullptr))
        cancel();
    if (std::exchange(m_unsavedReported, false))
        Logger::shared().info(kStatisticsComponent, "Sessions kept in memory saved");
    return true;
}

bool StatisticsManager::openAwaitedStore()
{
    // Another program's lock is not waited for here: it may be the one that kept the store
    // from opening at start, and every completion, read and retry would stop the main thread
    // for the whole wait while it lasts. The retry comes back.
    StatisticsDatabase::OpenOptions options = m_storeOptions;
    options.busyTimeout = std::chrono::milliseconds(0);
    StatisticsStore::Opened opened =
        StatisticsStore::open(m_storePath, m_legacyStorePath, options, StatisticsStore::Attempt::Again);
    m_recoveredFromBrokenStore = m_recoveredFromBrokenStore || opened.recoveredFromBrokenStore;
    m_keptStorePath = std::move(opened.keptStorePath);
    if (opened.database->isInMemory())
        return false;
    opened.database->setBusyTimeout(m_storeOptions.busyTimeout);
    // The stand-in in memory holds no sessions: they all waited in the unsaved list.
    m_database = std::move(opened.database);
    m_openedStorePath = std::move(opened.openedPath);
    m_storeAwaited = false;
    Logger::shared().info(kStatisticsComponent,
                          opened.recoveredFromBrokenStore
                              ? "Store opened after all, in place of one set aside as unusable"
                              : "Store opened after all");
    return true;
}

void StatisticsManager::scheduleUnsavedRetry()
{
    if (m_cancelUnsavedRetry)
        return;
    const QPointer<StatisticsManager> self(this);
    m_cancelUnsavedRetry =
        m_schedule(std::chrono::duration_cast<std::chrono::milliseconds>(kUnsavedRetryDelay), [self] {
            if (!self)
                return;
            self->m_cancelUnsavedRetry = nullptr;
            if (self->passErasePendingGate())
                self->saveUnsaved();
        });
}

bool StatisticsManager::hasUnsavedBetween(const QDateTime &from, const QDateTime &until) const
{
    return std::any_of(m_unsaved.cbegin(), m_unsaved.cend(), [&](const SyncableSession &session) {
        return !session.interrupted && session.completedAt >= from && session.completedAt < until;
    });
}

DailyStats StatisticsManager::todayStats()
{
    if (!passErasePendingGate())
        return {};
    return totalsSince(startOfToday());
}

DailyStats StatisticsManager::weekStats()
{
    if (!passErasePendingGate())
        return {};
    const QTimeZone zone = m_timeZone();
    const QDate today = m_now().toTimeZone(zone).date();
    const int daysIntoWeek = (today.dayOfWeek() - int(m_firstDayOfWeek()) + 7) % 7;
    const QDateTime start = today.addDays(-daysIntoWeek).startOfDay(zone);
    if (!start.isValid())
        return {};
    return totalsSince(start);
}

int StatisticsManager::currentStreak()
{
    if (!passErasePendingGate())
        return 0;
    saveUnsaved();
    const QTimeZone zone = m_timeZone();
    QDate day = m_now().toTimeZone(zone).date();
    int streak = 0;
    try {
        // Day by day rather than one grouped query: the day boundaries are those of the
        // current zone, whose midnights SQLite does not know.
        while (day.isValid()) {
            const QDate next = day.addDays(1);
            if (!next.isValid())
                break;
            if (m_storeFault)
                m_storeFault(StoreOperation::Fetch);
            if (!m_database->hasCompletedBetween(day.startOfDay(zone), next.startOfDay(zone))
                && !hasUnsavedBetween(day.startOfDay(zone), next.startOfDay(zone)))
                break;
            ++streak;
            day = day.addDays(-1);
        }
        m_unavailable = false;
        return streak;
    } catch (const std::exception &error) {
        m_unavailable = true;
        logFailure("Failed to count sessions", error);
        return 0;
    }
}

void StatisticsManager::cleanupOldSessions()
{
    if (!passErasePendingGate())
        return;
    const QTimeZone zone = m_timeZone();
    const QDateTime cutoff = m_now().toTimeZone(zone).addDays(-kRetentionDays);
    if (!cutoff.isValid())
        return;
    try {
        if (m_storeFault)
            m_storeFault(StoreOperation::Fetch);
        m_unavailable = false;
    } catch (const std::exception &error) {
        m_unavailable = true;
        logFailure("Failed to read sessions", error);
        return;
    }
    // As with recording, a clean-up that cannot be saved is undone rather than left
    // half-applied in the open connection.
    try {
        m_database->beginTransaction();
        m_database->deleteCompletedBefore(cutoff);
        if (m_storeFault)
            m_storeFault(StoreOperation::Save);
        m_database->commit();
    } catch (const std::exception &error) {
        m_database->rollback();
        logFailure("Failed to save the session cleanup", error);
    }
}

qint64 StatisticsManager::totalSessionsCount()
{
    if (!passErasePendingGate())
        return 0;
    saveUnsaved();
    try {
        if (m_storeFault)
            m_storeFault(StoreOperation::Fetch);
        const qint64 count = m_database->countAll();
        m_unavailable = false;
        return count + m_unsaved.size();
    } catch (const std::exception &error) {
        m_unavailable = true;
        logFailure("Failed to count sessions", error);
        return 0;
    }
}

void StatisticsManager::markErasePending()
{
    m_defaults.set(QString::fromLatin1(kErasePendingKey), true);
    m_defaults.sync();
    m_eraseHeldForSignOut = true;
}

void StatisticsManager::deleteAllData()
{
    m_defaults.set(QString::fromLatin1(kErasePendingKey), true);
    m_defaults.sync();
    m_eraseHeldForSignOut = false;
    erase();
}

void StatisticsManager::erase()
{
    // Sessions the store has not taken yet are the same user's.
    m_unsaved.clear();
    m_unsavedOnFile.clear();
    const bool waitingErased = (QFile::remove(m_unsavedPath) || !QFileInfo::exists(m_unsavedPath))
        && UnreadableCopies::removeAll(m_unsavedPath);
    m_unsavedFileUnkept = m_unsavedFileUnkept && !waitingErased;
    m_unsavedReported = false;
    if (const Cancel cancel = std::exchange(m_cancelUnsavedRetry, nullptr))
        cancel();
    if (SessionOutbox *outbox = m_outbox)
        outbox->erase();
    // The queue has a file of its own; an erase finished at start-up runs before any outbox
    // exists, and the file would hand the previous account's events to the next one.
    const bool queueErased = FileOutboxStorage(FileOutboxStorage::pathBeside(m_defaults.filePath())).erase();
    // Settings kept aside as unreadable hold the same keys as the ones removed here.
    const bool copiesErased = UnreadableCopies::removeAll(m_defaults.filePath());
    m_defaults.remove(FileOutboxStorage::kLegacyKey);
    m_defaults.remove(QString::fromLatin1(kLastSyncKey));
    m_defaults.remove(QString::fromLatin1(kRecentObjectivesKey));
    try {
        m_eraseSessions(*m_database);
        // The store this run could not open holds the same user's history: it goes whole,
        // or the erase is owed until it can.
        if (!m_keptStorePath.isEmpty()) {
            if (const int failure = StatisticsStore::removeStore(m_keptStorePath))
                throw AppError(QStringLiteral("POSIX"), failure);
            m_keptStorePath.clear();
        }
        // A legacy store of ours this run did not open (its folder could not be made, or a
        // store already stood in the new place) holds the same user's history too.
        if (!m_legacyStorePath.isEmpty() && m_legacyStorePath != m_openedStorePath
            && StatisticsDatabase::holdsSessionTable(m_legacyStorePath)) {
            if (const int failure = StatisticsStore::removeStore(m_legacyStorePath))
                throw AppError(QStringLiteral("POSIX"), failure);
        }
    } catch (const std::exception &error) {
        m_database->rollback();
        logFailure("Failed to delete sessions", error);
        throw;
    }
    try {
        m_database->checkpoint();
    } catch (const std::exception &error) {
        // The rows are gone from the table; SQLite empties its log by itself later.
        logFailure("Failed to clear the deleted sessions from the log", error);
    }
    if (!queueErased || !copiesErased || !waitingErased) {
        // The mark stays, so the erase is tried again at the next start or sign-in.
        Logger::shared().error(kStatisticsComponent,
                               !queueErased        ? "Failed to delete the queued session events"
                                   : !copiesErased ? "Failed to delete the settings kept aside as unreadable"
                                                   : "Failed to delete the sessions waiting for the store");
        m_defaults.sync();
        return;
    }
    m_defaults.remove(QString::fromLatin1(kErasePendingKey));
    m_defaults.sync();
}

DailyStats StatisticsManager::totalsSince(const QDateTime &since)
{
    saveUnsaved();
    try {
        if (m_storeFault)
            m_storeFault(StoreOperation::Fetch);
        DailyStats stats = m_database->totalsSince(since);
        m_unavailable = false;
        for (const SyncableSession &session : std::as_const(m_unsaved)) {
            if (!session.interrupted && session.completedAt >= since) {
                ++stats.sessionCount;
                stats.totalFocusTime += session.duration;
            }
        }
        return stats;
    } catch (const std::exception &error) {
        m_unavailable = true;
        logFailure("Failed to read sessions", error);
        return {};
    }
}

QDateTime StatisticsManager::startOfToday() const
{
    const QTimeZone zone = m_timeZone();
    return m_now().toTimeZone(zone).date().startOfDay(zone);
}
