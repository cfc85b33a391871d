#pragma once

#include "Platform/CancelToken.h"
#include "Platform/Scheduler.h"
#include "Platform/Scheduling.h"

#include <QCoro/QCoroTask>

#include <chrono>

// Suspends the calling coroutine for `delay` on the scheduler's clock (by default the
// continuous clock, so the wait spans a suspend). Throws CancelledError when `cancel` is
// already cancelled or becomes so while waiting; the timer is dropped at once and the
// coroutine resumes on the next turn of the event loop, not inside cancel().
QCoro::Task<> sleepFor(std::chrono::milliseconds delay, CancelToken cancel = {},
                       Scheduler scheduler = Scheduling::continuous());
