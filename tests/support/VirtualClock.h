#pragma once

#include "Platform/ContinuousClock.h"
#include "Platform/ContinuousNow.h"
#include "Platform/Scheduler.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Virtual continuous time for tests: a clock that moves only when told, and schedulers
// whose actions run as it moves. Hand nowFunction() and scheduler() (or
// repeatingScheduler()) to the object under test, then advance().
//
// Between actions, and before advance() returns, queued main-thread calls (the
// resumptions Completion and JoinableTask post) are delivered, so a coroutine resumed at
// virtual time t that schedules its next step does so at t, as it would for real.
// The schedulers and now function stay safe to call after the clock is gone: they then
// schedule nothing and read the last time.
class VirtualClock {
public:
    explicit VirtualClock(ContinuousInstant start = ContinuousInstant(std::chrono::hours(1000)));
    ~VirtualClock();
    VirtualClock(const VirtualClock &) = delete;
    VirtualClock &operator=(const VirtualClock &) = delete;

    ContinuousInstant now() const;
    ContinuousNow nowFunction() const;
    Scheduler scheduler() const;
    Scheduler repeatingScheduler() const;

    // Moves time forward, running every action that falls due on the way in deadline
    // order (equal deadlines in the order they were scheduled), including actions
    // scheduled by those actions. advance(0) runs what is due now.
    void advance(std::chrono::nanoseconds by);
    void advanceTo(ContinuousInstant when);
    // Advances to the next pending deadline and runs what is due there; false if none.
    bool runNext();

    std::size_t pendingCount() const;
    // Time from now until the earliest pending action.
    std::optional<std::chrono::nanoseconds> nextDelay() const;
    // Every delay asked of the schedulers so far, in order (repeats not counted again).
    std::vector<std::chrono::milliseconds> requestedDelays() const;

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};
