#pragma once

#include "Platform/Scheduler.h"

#include <functional>
#include <memory>

// A share in putting off the machine's sleep: what a delaying observer of a SleepWakeSource
// gets when the machine is about to sleep. The machine sleeps once every share of that
// transition is released, or at the source's own deadline, whichever comes first. Copies
// share; a hold that is empty holds nothing.
class SleepHold {
public:
    SleepHold() = default;
    explicit SleepHold(std::shared_ptr<void> share)
        : m_share(std::move(share))
    {
    }

    bool isEmpty() const { return !m_share; }
    // Lets go of this copy's share.
    void release() { m_share.reset(); }

private:
    std::shared_ptr<void> m_share;
};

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

    // The same, for an observer with something to finish before the machine sleeps (telling
    // the service the user is away). While one such observer listens, the source asks the
    // system for the right to put sleep off; at GoingToSleep the handler gets a hold of that
    // delay, to keep until its work is done. The hold is empty at Woke, and when the system
    // granted no delay.
    virtual Cancel observeDelaying(std::function<void(Transition, SleepHold)> handler) = 0;
};
