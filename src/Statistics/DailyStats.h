#pragma once

// The totals of a period: how many sessions and their summed length. (0, 0.0) is also the
// answer whenever a query is skipped or fails.
struct DailyStats {
    int sessionCount = 0;
    // Seconds.
    double totalFocusTime = 0;

    bool operator==(const DailyStats &) const = default;
};
