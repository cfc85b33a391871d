#pragma once

#include <QDateTime>

// A snapshot of the timer settings as another device would receive it.
struct SyncedPreferences {
    // Seconds.
    double pomoDuration = 0;
    double shortBreakDuration = 0;
    double longBreakDuration = 0;
    int pomosBeforeLongBreak = 0;
    bool autoStartBreaks = false;
    bool autoStartNextPomo = false;
    QDateTime updatedAt;

    bool operator==(const SyncedPreferences &) const = default;
};
