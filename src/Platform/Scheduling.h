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
    // that is running now. Without an application object (not made yet, or gone at exit)
    // nothing runs later, and the action is dropped.
    static void post(std::function<void()> action);

    // As post(), for an action that resumes waiting coroutines, outside the code that
    // released them. Should the application object be destroyed before that turn comes,
    // the action runs from its destruction instead: a coroutine left suspended would never
    // free its frame (nor those awaiting it), while a resumed one finds its owners gone by
    // the checks it makes after each co_await, and ends.
    static void resumeLater(std::function<void()> action);

    // Runs `action` once when the application object is being destroyed, before the
    // resumptions still due run: work that waits for what only a later turn would bring
    // (an answer from the network) gives up there, so that what awaits it ends too.
    // Registered while that is under way, it runs at once. The answer unregisters it;
    // call it when the work ends.
    static Cancel atExit(std::function<void()> action);
};
