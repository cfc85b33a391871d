#pragma once

#include "Platform/Signposts.h"
#include "Platform/NetworkPathMonitor.h"
#include "Networking/Presence/PresenceDiff.h"
#include "Platform/Scheduler.h"

#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// One "presence_diff" as it was read, kept while a "sync" reply is awaited so it can be
// laid again over the picture the reply brings.
using BufferedDiff = PresenceDiff;

// The socket's record of its requests for a complete presence picture: the one "sync"
// push whose reply is awaited, and what asks for the next one (the periodic timer and the
// network path monitor).
struct SnapshotSync {
    static constexpr std::chrono::milliseconds kDefaultTimeout{10'000};

    // The ref of the "sync" push whose reply is awaited; present exactly while one is.
    std::optional<QString> pendingRef;
    // Open while a sync is pending.
    SignpostInterval interval{Signposts::sync(), QStringLiteral("sync")};
    // Ends the pending sync when no reply comes.
    Cancel timeoutTask;
    // How long a reply is awaited; read when a sync is sent.
    std::chrono::milliseconds timeout = kDefaultTimeout;
    // Present while periodic sync runs.
    Cancel repeatTimer;
    std::unique_ptr<NetworkPathMonitor> pathMonitor;
    // Bumped for every new monitor, so a report of an earlier one finds it gone.
    quint64 pathMonitorGeneration = 0;
    bool sawFirstPath = false;
    // Diffs that arrived while the pending sync was in flight, oldest first, and their
    // records (each diff counting at least one), bounded by
    // PresenceBounds::kMaxBufferedRecords.
    QList<BufferedDiff> bufferedDiffs;
    qsizetype bufferedRecords = 0;
};
