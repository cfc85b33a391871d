#pragma once

#include "Platform/CancelToken.h"
#include "Platform/Scheduler.h"

#include <QString>

#include <optional>

// The user's own run of pomos and breaks since launch or the last sign-out erase.
struct BreakCycle {
    // Own pomos completed; chooses short or long breaks.
    int completedPomos = 0;
    // The last completed own pomo's objective, reused by a pomo the cycle starts itself.
    QString taskLabel{};
    // Stops the one-second break tick; empty while none runs.
    Cancel timer{};
    // Cancels the task that starts the next pomo after a break.
    std::optional<CancelToken> nextPomo{};
};
