#pragma once

#include "Platform/ContinuousClock.h"

#include <QSet>
#include <QString>

#include <chrono>
#include <deque>
#include <utility>

// Who may be told "bye" now: each peer id at most once per interval, and at most `capacity`
// ids within one interval. What it remembers is the ids of the last interval, never more
// than `capacity`, so a crowd of distinct senders costs a bounded table and a bounded
// number of replies. Time comes from the caller, on the continuous clock. Main thread only.
class VideoByeLimit {
public:
    explicit VideoByeLimit(qsizetype capacity);

    // True, and `id` noted at `now`, unless it was noted less than `interval` before `now`
    // or `capacity` other ids were.
    bool admit(const QString &id, ContinuousInstant now, std::chrono::milliseconds interval);
    qsizetype size() const { return m_ids.size(); }

private:
    const qsizetype m_capacity;
    // Oldest first; times never go back, so the front is the first to expire.
    std::deque<std::pair<QString, ContinuousInstant>> m_noted;
    QSet<QString> m_ids;
};
