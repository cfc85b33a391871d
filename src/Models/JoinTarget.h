#pragma once

#include <QDateTime>
#include <QString>

// A friend's running session chosen for joining, as the friend row saw it. The end and the
// length are the row's own estimate: the join reply and presence give the real ones.
struct JoinTarget {
    // The service's id of the session's root pomo, the one the join names.
    QString pomoId{};
    // Shown while the reply names no host.
    QString hostName{};
    QDateTime endTime{};
    // Seconds; used while presence does not show the root session's own start and end.
    double totalDuration = 0;

    friend bool operator==(const JoinTarget &, const JoinTarget &) = default;
};
