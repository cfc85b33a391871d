/*
 * Gives the sign-in its time and its waits by forwarding to two injected callables; the
 * constructor replaces an empty one, so now() and sleep() need no check.
 */
#include "Networking/Account/SystemSignInClock.h"

#include "Platform/Scheduling.h"
#include "Platform/Sleep.h"

SystemSignInClock::SystemSignInClock(ContinuousNow now, Scheduler scheduler)
    : m_now(now ? std::move(now) : ContinuousNow(&ContinuousClock::now))
    , m_scheduler(scheduler ? std::move(scheduler) : Scheduling::continuous())
{
}

ContinuousInstant SystemSignInClock::now() const
{
    return m_now();
}

QCoro::Task<> SystemSignInClock::sleep(std::chrono::milliseconds delay, CancelToken cancel)
{
    return sleepFor(delay, std::move(cancel), m_scheduler);
}
