/*
 * Places the statistics database on disk, opens it, and chooses what to do when that fails.
 * Opening creates the folder, moves a legacy store in when the new place is free, then tries the
 * file; the SQLite error decides whether that file stays untouched or is renamed to make way for a
 * new one. Where no file can be used the caller gets a database in memory, and the returned paths
 * and flag tell which case occurred. No state is kept between calls, so a later attempt runs
 * through the same steps.
 */
#include "Statistics/StatisticsStore.h"

#include "Logging/Logger.h"
#include "Statistics/SqliteError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <system_error>
#include <utility>
#include <vector>

namespace {

const QString kStatisticsStoreComponent = QStringLiteral("statistics");

void logStoreLine(StatisticsStore::Attempt attempt, const LogMessage &message)
{
    if (attempt == StatisticsStore::Attempt::First)
        Logger::shared().error(kStatisticsStoreComponent, message);
    else
        Logger::shared().debug(kStatisticsStoreComponent, message);
}

void logStoreFailure(StatisticsStore::Attempt attempt, const char *text, const AppError &error)
{
    // The store's lines may name paths of the user's folders: every part stays private.
    logStoreLine(attempt,
                 {priv(QString::fromUtf8(text)), ": ", priv(error.domain()), " ", priv(QString::number(error.code()))});
}

bool pathExists(const QString &path)
{
    // A dangling link still occupies the name.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

} // namespace

// Both the move and the removal walk this list in order. With the main file last, a move that
// fails on a companion has not yet touched the main file.
const QStringList StatisticsStore::kSidecarSuffixes{QStringLiteral("-wal"), QStringLiteral("-shm"), QString()};

QString StatisticsStore::dataFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return folder.isEmpty() ? QDir::tempPath() : folder;
}

QString StatisticsStore::defaultStorePath()
{
    return dataFolder() + QLatin1Char('/') + QLatin1String(kBundleIdentifier) + QStringLiteral("/statistics.store");
}

QString StatisticsStore::legacyStorePath()
{
    return dataFolder() + QStringLiteral("/default.store");
}

StatisticsStore::Opened StatisticsStore::open(const QString &storePath, const QString &legacyPath,
                                              StatisticsDatabase::OpenOptions options, Attempt attempt)
{
    const QString folder = QFileInfo(storePath).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        std::error_code error;
        // The overload with an error code reports a failure without throwing, so it ends in the
        // fallback below. If there is no error and still no directory, ENOTDIR is logged instead
        // of 0.
        std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
        if (error || !QFileInfo(folder).isDir()) {
            logStoreFailure(attempt, "Cannot create the store folder",
                            AppError(QStringLiteral("POSIX"), error ? error.value() : ENOTDIR));
            return {inMemory(), false, {}, {}};
        }
        // What the user focused on and when is theirs alone.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Becomes the legacy path when the move fails, so the old history is opened where it lies
    // instead of an empty store being started at the new path.
    QString pathToOpen = storePath;
    // The data folder is shared by every program: only a store of ours is brought over.
    if (!legacyPath.isEmpty() && !pathExists(storePath) && pathExists(legacyPath)
        && StatisticsDatabase::holdsSessionTable(legacyPath)) {
        if (!moveStore(legacyPath, storePath, attempt))
            pathToOpen = legacyPath;
    }

    try {
        return {makeDatabase(pathToOpen, options), false, {}, pathToOpen};
    } catch (const SqliteError &error) {
        // Only an error that marks the file as no usable store may lead to the renaming further
        // down; a lock or a full disk returns from this branch with the file in place.
        if (!error.meansNotOurStore()) {
            // The file may be a perfectly good store that cannot be reached just now: setting
            // it aside would start the user's history afresh for good.
            logStoreLine(attempt,
                         {"Cannot open the store: ", pub(error.plainReason()), " (SQLite ", pub(error.code()),
                          "); it is kept as it is and opened again when a session is to be saved, "
                          "statistics stay in memory until then"});
            Opened opened{inMemory(), false, {}, {}};
            if (pathExists(pathToOpen))
                opened.keptStorePath = pathToOpen;
            return opened;
        }
        logStoreLine(attempt,
                     {"Cannot open the store: ", pub(error.plainReason()), " (SQLite ", pub(error.code()),
                      "); it is set aside and a new one started"});
    }

    const qint64 seconds = QDateTime::currentSecsSinceEpoch();
    // With the store at statistics.store and a clock of 1000 seconds the new name is
    // statistics.store.broken-1000, and the companions become statistics.store.broken-1000-wal and
    // -shm, so they still match the renamed main file.
    const QString setAside = pathToOpen + QStringLiteral(".broken-") + QString::number(seconds);
    // If the broken file cannot be renamed, its path is not free for a new store, so this run
    // stays in memory with the flag set.
    if (!moveStore(pathToOpen, setAside, attempt))
        return {inMemory(), true, {}, {}};
    try {
        return {makeDatabase(pathToOpen, options), true, {}, pathToOpen};
    } catch (const SqliteError &) {
        return {inMemory(), true, {}, {}};
    }
}

std::unique_ptr<StatisticsDatabase> StatisticsStore::makeDatabase(const QString &path,
                                                                  StatisticsDatabase::OpenOptions options)
{
    return StatisticsDatabase::open(path, options);
}

std::unique_ptr<StatisticsDatabase> StatisticsStore::inMemory()
{
    try {
        return StatisticsDatabase::openInMemory();
    } catch (const SqliteError &error) {
        qFatal("In-memory statistics store failed: %s", error.what());
    }
}

bool StatisticsStore::moveStore(const QString &from, const QString &to, Attempt attempt)
{
    std::vector<std::pair<QString, QString>> moved;
    for (const QString &suffix : kSidecarSuffixes) {
        const QString source = from + suffix;
        const QString destination = to + suffix;
        if (!pathExists(source))
            continue;
        // rename(2) is atomic per file; a stale companion left at the destination is
        // replaced, since it belongs to no database there.
        if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()) != 0) {
            // Saved before the renames back, since each of them may overwrite errno and the log
            // would then name the wrong error.
            const int error = errno;
            for (auto it = moved.rbegin(); it != moved.rend(); ++it)
                std::rename(QFile::encodeName(it->second).constData(), QFile::encodeName(it->first).constData());
            logStoreFailure(attempt, "Cannot move the store", AppError(QStringLiteral("POSIX"), error));
            return false;
        }
        moved.emplace_back(source, destination);
    }
    return true;
}

int StatisticsStore::removeStore(const QString &path)
{
    int failure = 0;
    for (const QString &suffix : kSidecarSuffixes) {
        const QByteArray name = QFile::encodeName(path + suffix);
        // A file that does not exist counts as removed. After another failure the loop goes on to
        // the remaining files, and only the first errno is logged and returned.
        if (::unlink(name.constData()) != 0 && errno != ENOENT && failure == 0) {
            failure = errno;
            Logger::shared().error(kStatisticsStoreComponent,
                                   {"Cannot remove the store: ", pub(QString::fromLocal8Bit(std::strerror(failure)))});
        }
    }
    return failure;
}
