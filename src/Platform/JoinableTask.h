#pragma once

#include "Platform/CancelledError.h"
#include "Platform/Completion.h"

#include <QCoro/QCoroTask>

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

// One running coroutine that any number of coroutines may await: a drain, a logout or a
// connect in flight that later callers join instead of starting a second one. Copies
// are handles to the same run.
//
//   if (!m_drain.isRunning())
//       m_drain = JoinableTask<>::start([this] { return drainOnce(); });
//   co_await m_drain.join();
//
// The coroutine starts at once and runs to its end whether or not anybody joins or
// keeps a handle. Every joiner gets its own copy of the result or the same exception;
// joiners are resumed on the next turn of the event loop after the coroutine ends, so
// none of them runs inside its final steps. Joining a finished task returns at once.
// Joining an empty (default-made) task throws CancelledError. Main thread only.
template <typename T = void>
class JoinableTask {
public:
    JoinableTask() = default;

    // Adopts a coroutine that is already running.
    explicit JoinableTask(QCoro::Task<T> &&task)
        : m_completion(Completion<T>())
    {
        drive(*m_completion, std::move(task));
    }

    // Calls `factory` (returning QCoro::Task<T>) and keeps it alive until the coroutine
    // ends, so a lambda's captures stay valid for the whole run.
    // clang-format off
    template <typename Factory>
        requires std::same_as<std::invoke_result_t<Factory &>, QCoro::Task<T>>
    static JoinableTask start(Factory factory)
    {
        JoinableTask task;
        task.m_completion = Completion<T>();
        driveFactory(*task.m_completion, std::move(factory));
        return task;
    }
    // clang-format on

    bool isValid() const { return m_completion.has_value(); }
    bool isRunning() const { return m_completion && !m_completion->isSettled(); }
    bool isFinished() const { return m_completion && m_completion->isSettled(); }

    QCoro::Task<T> join() const
    {
        if (!m_completion)
            return failEmpty();
        return m_completion->wait();
    }

private:
    static QCoro::Task<> drive(Completion<T> completion, QCoro::Task<T> task)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                completion.complete();
            } else {
                T value = co_await task;
                completion.complete(std::move(value));
            }
        } catch (...) {
            completion.fail(std::current_exception());
        }
    }

    template <typename Factory>
    static QCoro::Task<> driveFactory(Completion<T> completion, Factory factory)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await factory();
                completion.complete();
            } else {
                T value = co_await factory();
                completion.complete(std::move(value));
            }
        } catch (...) {
            completion.fail(std::current_exception());
        }
    }

    static QCoro::Task<T> failEmpty()
    {
        Completion<T> none;
        none.fail(CancelledError(QStringLiteral("no task")));
        return none.wait();
    }

    std::optional<Completion<T>> m_completion;
};
