#pragma once

#include "Platform/ContinuousClock.h"
#include "Platform/Scheduler.h"

#include <optional>

// The connection supervisor's record. All instants are on the continuous clock, so a
// limit keeps counting while the machine sleeps.
struct ConnectSupervision {
    // The running supervisor timer; empty when stopped.
    Cancel timer;
    // The last tick at which the lobby was live or not wanted.
    ContinuousInstant healthyAt{};
    // End of the current reconnect back-off.
    std::optional<ContinuousInstant> backoffEndsAt;
    // Start of the current connect attempt.
    std::optional<ContinuousInstant> attemptStartedAt;
    // The oldest send that no incoming frame has followed yet.
    std::optional<ContinuousInstant> awaitingSince;

    bool isRunning() const { return bool(timer); }
};
