#pragma once

#include <chrono>

// The clock that keeps counting while the machine sleeps (CLOCK_BOOTTIME). Deadlines and
// waits that must span a suspend are measured on it; the monotonic clock behind QTimer
// and steady_clock stops during suspend.
struct ContinuousClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ContinuousClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
};

using ContinuousInstant = ContinuousClock::time_point;
