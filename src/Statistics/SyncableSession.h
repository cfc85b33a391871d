#pragma once

#include <QDateTime>
#include <QUuid>

// One finished focus session as handed to the statistics store: all six fields are
// copied into the stored row unchanged.
struct SyncableSession {
    QUuid id;
    // Seconds: the completed timer's length.
    double duration = 0;
    QDateTime completedAt;
    // A session cut short; never counted in the totals.
    bool interrupted = false;
    QDateTime createdAt;
    QDateTime updatedAt;

    bool operator==(const SyncableSession &) const = default;
};
