#pragma once

#include "Platform/CancelledError.h"
#include "Platform/Scheduler.h"
#include "Platform/Scheduling.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// A result that callback-style code delivers once and any number of coroutines await.
// Copies are handles to one shared result.
//
//   Completion<Reply> reply;                  // stored under the push's ref
//   ... on the matching frame:                 reply.complete(frame);
//   ... in the pushing coroutine:              co_await reply.wait(10s, timeoutError, m_schedule);
//
// The first complete() or fail() wins; later ones return false. Waiters are resumed on the
// next turn of the event loop, in the order they began waiting, never inside the call
// that settled the result. Waiting on a settled completion returns without suspending.
// Nothing settles a completion on its own: whoever holds pending ones and gives up on
// them (a socket closing) fails them, or their waiters stay suspended. Waiters resumed by
// a settlement just before the application object goes run from its destruction, should
// no later turn come (Scheduling::resumeLater). Main thread only.
template <typename T = void>
class Completion {
    static_assert(std::is_void_v<T> || std::is_copy_constructible_v<T>,
                  "every waiter receives its own copy of the value");

public:
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    Completion() = default;

    // clang-format off
    bool complete() const requires std::is_void_v<T> { return settle(m_state, Stored{}); }
    bool complete(Stored value) const requires(!std::is_void_v<T>) { return settle(m_state, std::move(value)); }
    // clang-format on

    bool fail(std::exception_ptr error) const { return settle(m_state, std::move(error)); }
    // clang-format off
    template <typename E>
        requires std::derived_from<E, std::exception>
    bool fail(E error) const
    {
        return fail(std::make_exception_ptr(std::move(error)));
    }
    // clang-format on

    bool isSettled() const { return m_state->result.has_value(); }
    std::size_t waiterCount() const { return m_state->waiters.size(); }

    // The value, or the failure rethrown.
    QCoro::Task<T> wait() const { return waitOn(m_state, std::nullopt, nullptr, {}); }

    // As wait(), but this waiter alone gives up after `timeout` on the scheduler's clock
    // and throws `timeoutError`; the completion itself stays pending for other waiters.
    QCoro::Task<T> wait(std::chrono::milliseconds timeout, std::exception_ptr timeoutError,
                        Scheduler scheduler = Scheduling::continuous()) const
    {
        return waitOn(m_state, timeout, std::move(timeoutError), std::move(scheduler));
    }

private:
    struct Waiter {
        std::coroutine_handle<> coroutine;
        Cancel stopTimeout;
        bool resumed = false;
        bool timedOut = false;
    };

    struct State {
        std::optional<std::variant<Stored, std::exception_ptr>> result;
        std::vector<std::shared_ptr<Waiter>> waiters;
    };

    class Awaiter {
    public:
        Awaiter(std::shared_ptr<State> state, std::optional<std::chrono::milliseconds> timeout,
                std::exception_ptr timeoutError, Scheduler scheduler)
            : m_state(std::move(state))
            , m_timeout(timeout)
            , m_timeoutError(std::move(timeoutError))
            , m_scheduler(std::move(scheduler))
        {
        }

        bool await_ready() const { return m_state->result.has_value(); }

        void await_suspend(std::coroutine_handle<> coroutine)
        {
            m_waiter = std::make_shared<Waiter>();
            m_waiter->coroutine = coroutine;
            m_state->waiters.push_back(m_waiter);
            if (!m_timeout)
                return;
            m_waiter->stopTimeout =
                m_scheduler(*m_timeout, [waiter = std::weak_ptr(m_waiter), state = std::weak_ptr(m_state)] {
                    const auto locked = waiter.lock();
                    if (!locked || locked->resumed)
                        return;
                    locked->resumed = true;
                    locked->timedOut = true;
                    if (const auto lockedState = state.lock())
                        std::erase(lockedState->waiters, locked);
                    locked->coroutine.resume();
                });
        }

        T await_resume() const
        {
            if (m_waiter && m_waiter->timedOut) {
                if (!m_timeoutError)
                    throw CancelledError(QStringLiteral("timed out"));
                std::rethrow_exception(m_timeoutError);
            }
            const auto &result = *m_state->result;
            if (const auto *error = std::get_if<std::exception_ptr>(&result))
                std::rethrow_exception(*error);
            if constexpr (!std::is_void_v<T>)
                return std::get<Stored>(result);
        }

    private:
        std::shared_ptr<State> m_state;
        std::optional<std::chrono::milliseconds> m_timeout;
        std::exception_ptr m_timeoutError;
        Scheduler m_scheduler;
        std::shared_ptr<Waiter> m_waiter;
    };

    static QCoro::Task<T> waitOn(std::shared_ptr<State> state, std::optional<std::chrono::milliseconds> timeout,
                                 std::exception_ptr timeoutError, Scheduler scheduler)
    {
        co_return co_await Awaiter(std::move(state), timeout, std::move(timeoutError), std::move(scheduler));
    }

    template <typename R>
    static bool settle(const std::shared_ptr<State> &state, R &&result)
    {
        if (state->result)
            return false;
        state->result.emplace(std::forward<R>(result));
        auto waiters = std::exchange(state->waiters, {});
        if (waiters.empty())
            return true;
        for (const auto &waiter : waiters) {
            waiter->resumed = true;
            if (waiter->stopTimeout)
                std::exchange(waiter->stopTimeout, nullptr)();
        }
        Scheduling::resumeLater([waiters = std::move(waiters)] {
            for (const auto &waiter : waiters)
                waiter->coroutine.resume();
        });
        return true;
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};
