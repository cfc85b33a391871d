/*
 * Reads CLOCK_BOOTTIME and joins its seconds and nanoseconds into one nanosecond time point.
 */
#include "Platform/ContinuousClock.h"

#include <time.h>

ContinuousClock::time_point ContinuousClock::now() noexcept
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}
