#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

// How a task ended: its value, or the exception it threw. For the coroutine that must act
// after the task whether or not it failed (check its owner is still there, roll back, clean
// up) before it handles or rethrows the failure:
//
//   auto created = co_await captured(link->createOffer());
//   if (!self)
//       co_return;
//   if (created.failed()) {
//       report(created.error());
//       co_return;
//   }
//   send(created.value());
//
// The value is there only when the task did not fail.
template <typename T = void>
class Captured {
public:
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    static Captured succeeded(Stored value) { return Captured(std::move(value)); }
    static Captured failure(std::exception_ptr error) { return Captured(std::move(error)); }

    bool failed() const { return std::holds_alternative<std::exception_ptr>(m_result); }
    // Null when the task did not fail.
    std::exception_ptr error() const
    {
        const auto *error = std::get_if<std::exception_ptr>(&m_result);
        return error ? *error : nullptr;
    }

    // clang-format off
    Stored &value() & requires(!std::is_void_v<T>) { return std::get<Stored>(m_result); }
    const Stored &value() const & requires(!std::is_void_v<T>) { return std::get<Stored>(m_result); }
    Stored &&value() && requires(!std::is_void_v<T>) { return std::get<Stored>(std::move(m_result)); }
    // clang-format on

    // After the clean-up, a failure goes on to the caller.
    void rethrowFailure() const
    {
        if (const auto *error = std::get_if<std::exception_ptr>(&m_result))
            std::rethrow_exception(*error);
    }

private:
    explicit Captured(Stored value)
        : m_result(std::in_place_index<0>, std::move(value))
    {
    }
    explicit Captured(std::exception_ptr error)
        : m_result(std::in_place_index<1>, std::move(error))
    {
    }

    std::variant<Stored, std::exception_ptr> m_result;
};

// Awaits `task` and returns how it ended instead of throwing. Only the task's own failure is
// captured: a call that throws before it returns its task (a plain function, not a coroutine)
// throws in the caller as it builds the argument.
template <typename T>
QCoro::Task<Captured<T>> captured(QCoro::Task<T> task)
{
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            co_return Captured<T>::succeeded({});
        } else {
            T value = co_await std::move(task);
            co_return Captured<T>::succeeded(std::move(value));
        }
    } catch (...) {
        error = std::current_exception();
    }
    co_return Captured<T>::failure(std::move(error));
}
