#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

// Runs a coroutine to its end without awaiting it and records how it ended, so a test
// can drive time (a VirtualClock, the event loop) and look at the outcome afterwards.
//
//   auto connect = TaskProbe<>::start(socket.connect(url, token));
//   clock.advance(0s);
//   QVERIFY(connect.isDone());
//   QCOMPARE(connect.errorAs<PhoenixError>()->phoenixCode(), PhoenixError::Code::Timeout);
template <typename T = void>
class TaskProbe {
public:
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    static TaskProbe start(QCoro::Task<T> task)
    {
        TaskProbe probe;
        auto running = drive(probe.m_state, std::move(task));
        Q_UNUSED(running); // runs on by itself; the state tells how it ended
        return probe;
    }

    bool isDone() const { return m_state->done; }
    bool succeeded() const { return m_state->done && !m_state->error; }
    bool failed() const { return m_state->done && m_state->error; }
    std::exception_ptr error() const { return m_state->error; }
    const std::optional<Stored> &value() const { return m_state->value; }

    // The failure as E, or empty when the task did not fail with an E.
    template <typename E>
    std::optional<E> errorAs() const
    {
        if (!m_state->error)
            return std::nullopt;
        try {
            std::rethrow_exception(m_state->error);
        } catch (const E &error) {
            return error;
        } catch (...) {
            return std::nullopt;
        }
    }

private:
    struct State {
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
    };

    static QCoro::Task<> drive(std::shared_ptr<State> state, QCoro::Task<T> task)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                state->value.emplace();
            } else {
                T value = co_await task;
                state->value.emplace(std::move(value));
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};
