#pragma once

#include "Platform/CancelToken.h"
#include "Platform/ContinuousClock.h"

#include <QCoro/QCoroTask>

#include <chrono>

// The time source of the sign-in: the login request's deadline and the waits between
// polls are measured on the continuous clock, so a suspend in the middle of a sign-in
// counts against the request's lifetime as it does at the service.
class SignInClock {
public:
    virtual ~SignInClock() = default;

    virtual ContinuousInstant now() const = 0;
    // Suspends for `delay`; throws CancelledError when `cancel` fires first.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds delay, CancelToken cancel) = 0;
};
