#pragma once

#include "Platform/Scheduler.h"

#include <functional>

// Tells when the machine is about to sleep and when it has woken. Objects take one at
// construction so tests can play sleep and wake themselves; the application's source is
// logind's (LogindSleepWakeSource).
class SleepWakeSource {
public:
    enum class Transition { GoingToSleep, Woke };

    virtual ~SleepWakeSource() = default;

    // Runs `handler` on the main thread at every transition until the answered Cancel is
    // called. Nothing is reported for the state the machine is in when watching begins.
    virtual Cancel observe(std::function<void(Transition)> handler) = 0;
};
