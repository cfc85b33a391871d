#pragma once

#include "Platform/Scheduler.h"

#include <functional>

// The application's schedulers: main-thread timers on the continuous clock, so a delay
// that spans a suspend ends on time (or at once on wake if it passed meanwhile).
struct Scheduling {
    // One-shot: runs the action once after the delay.
    static Scheduler continuous();
    // Repeating: runs the action every `delay` until cancelled; periods missed while the
    // machine slept or the main thread was busy are run once, not caught up one by one.
    static Scheduler continuousRepeating();

    // Runs `action` on the main thread's next turn of the event loop, after the work
    // that is running now. Used to resume waiting coroutines outside the code that
    // released them. Without an application object (not made yet, or gone at exit)
    // nothing runs later, and the action is dropped.
    static void post(std::function<void()> action);
};
