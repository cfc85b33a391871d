#pragma once

#include "Networking/Account/SignInClock.h"
#include "Platform/ContinuousNow.h"
#include "Platform/Scheduler.h"

// The sign-in's clock over an injected continuous clock and scheduler; by default the
// real continuous clock and its timers.
class SystemSignInClock : public SignInClock {
public:
    explicit SystemSignInClock(ContinuousNow now = {}, Scheduler scheduler = {});

    ContinuousInstant now() const override;
    QCoro::Task<> sleep(std::chrono::milliseconds delay, CancelToken cancel) override;

private:
    ContinuousNow m_now;
    Scheduler m_scheduler;
};
