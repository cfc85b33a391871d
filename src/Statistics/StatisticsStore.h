#pragma once

#include "Statistics/StatisticsDatabase.h"

#include <QString>
#include <QStringList>

#include <memory>

// Where the statistics database lives and how it is opened: the one-time move from the
// legacy location, and the setting aside of a store that cannot be opened.
class StatisticsStore {
public:
    struct Opened {
        std::unique_ptr<StatisticsDatabase> database;
        // A file that is not a usable store of ours was found (and set aside when that was
        // possible).
        bool recoveredFromBrokenStore = false;
        // The store on disk that could not be opened this time (locked, not writable, a
        // full disk, a failing read) and was left as it is for a later attempt; the run
        // keeps its statistics in memory meanwhile. Empty otherwise.
        QString keptStorePath;
        // The file the database is open on (the store, or the legacy store where it could
        // not be moved); empty for a store in memory.
        QString openedPath;
    };

    // The first open of a run reports its failures as errors. An open tried again, while
    // the run has already said why its store is not open, notes them for debugging only:
    // a disk that stays full must not make an error line at every attempt.
    enum class Attempt { First, Again };

    // Companion files first, the main file (empty suffix) last.
    static const QStringList kSidecarSuffixes;
    static constexpr const char *kBundleIdentifier = "com.wendelbrook.mac";

    // The user's data folder ($XDG_DATA_HOME, else ~/.local/share), or the temporary folder.
    static QString dataFolder();
    // "<data folder>/com.wendelbrook.mac/statistics.store"
    static QString defaultStorePath();
    // "<data folder>/default.store"
    static QString legacyStorePath();

    // Never fails: the worst outcome is a store in memory for this run. Only a file that
    // is certainly not a usable store of ours is set aside; any other failure keeps the
    // file as it is and opens a store in memory.
    static Opened open(const QString &storePath, const QString &legacyPath,
                       StatisticsDatabase::OpenOptions options = {}, Attempt attempt = Attempt::First);
    // Stops the process when even that cannot be made.
    static std::unique_ptr<StatisticsDatabase> inMemory();

    // Moves the store and its companions; on a failure, moves back what had moved.
    static bool moveStore(const QString &from, const QString &to, Attempt attempt = Attempt::First);
    // Removes the store and its companions: 0, or the errno of a file that is still there.
    static int removeStore(const QString &path);

private:
    static std::unique_ptr<StatisticsDatabase> makeDatabase(const QString &path,
                                                            StatisticsDatabase::OpenOptions options);
};
