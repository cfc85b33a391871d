/*
 * Suspends a coroutine until a timer fires or a token is cancelled, whichever comes first. Both
 * callbacks share one Wait, whose `over` flag lets only the first of them resume the coroutine,
 * since resuming it twice would be undefined. await_resume() then returns or throws according to
 * `cancelled`.
 */
#include "Platform/Sleep.h"

#include "Platform/CancelledError.h"

#include <coroutine>
#include <memory>

namespace {

class SleepAwaiter {
public:
    SleepAwaiter(std::chrono::milliseconds delay, CancelToken cancel, Scheduler scheduler)
        : m_delay(delay)
        , m_cancel(std::move(cancel))
        , m_scheduler(std::move(scheduler))
    {
    }

    // When already cancelled, the coroutine does not suspend and no timer starts; m_wait stays
    // null, which await_resume() also takes as cancelled.
    bool await_ready() const { return m_cancel.isCancelled(); }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        // Shared with the timer action and the cancel callback; whichever comes first
        // resumes the coroutine, the other finds `over` set.
        m_wait = std::make_shared<Wait>();
        m_wait->coroutine = waiting;
        m_wait->stopTimer = m_scheduler(m_delay, [wait = m_wait] {
            if (wait->over)
                return;
            wait->over = true;
            wait->registration.reset();
            wait->coroutine.resume();
        });
        // Held weakly because the Wait itself owns this callback's registration.
        m_wait->registration = m_cancel.onCancel([wait = std::weak_ptr(m_wait)] {
            const auto locked = wait.lock();
            if (!locked || locked->over)
                return;
            locked->over = true;
            locked->cancelled = true;
            // Taken out of the Wait before the call, so it runs once; `locked` keeps the Wait
            // alive while the timer action drops its own reference.
            if (locked->stopTimer)
                std::exchange(locked->stopTimer, nullptr)();
            Scheduling::resumeLater([locked] { locked->coroutine.resume(); });
        });
    }

    void await_resume() const
    {
        if (!m_wait || m_wait->cancelled)
            throw CancelledError();
    }

private:
    struct Wait {
        std::coroutine_handle<> coroutine;
        Cancel stopTimer;
        CancelToken::Registration registration;
        bool over = false;
        bool cancelled = false;
    };

    std::chrono::milliseconds m_delay;
    CancelToken m_cancel;
    Scheduler m_scheduler;
    std::shared_ptr<Wait> m_wait;
};

} // namespace

QCoro::Task<> sleepFor(std::chrono::milliseconds delay, CancelToken cancel, Scheduler scheduler)
{
    co_await SleepAwaiter(delay, std::move(cancel), std::move(scheduler));
}
