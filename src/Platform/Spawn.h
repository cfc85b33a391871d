#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <concepts>
#include <exception>
#include <type_traits>
#include <utility>

// Starting coroutines that nobody awaits.
//
// A QCoro 0.8 coroutine starts running when called. Dropping its Task while it is
// suspended does not stop it: it resumes as usual, runs to its end and frees itself.
// What is lost is its outcome: an exception it throws is stored in a promise nobody
// reads and silently discarded. And a coroutine lambda's captures live in the lambda
// object, not in the coroutine frame, so `[x]() -> QCoro::Task<> {...}()` reads freed
// memory after its first suspension.
//
// spawn() is the one way the application starts fire-and-forget work: the name appears
// in the log when the work fails. An uncaught failure is logged as an error (component
// "app"), CancelledError at debug level; neither reaches the event loop.
class Spawn {
public:
    // Detaches a coroutine that is already running.
    template <typename T>
    static void detached(QString name, QCoro::Task<T> &&task)
    {
        watch(std::move(name), std::move(task));
    }

    // Calls `factory` and keeps it (and so a lambda's captures) alive until the coroutine
    // it returns has ended.
    // clang-format off
    template <typename Factory>
        requires requires(Factory &f) { f(); }
    // clang-format on
    static void detached(QString name, Factory factory) { watchFactory(std::move(name), std::move(factory)); }

    // Logs what escaped a detached coroutine.
    static void report(const QString &name, std::exception_ptr error);

private:
    template <typename T>
    static QCoro::Task<> watch(QString name, QCoro::Task<T> task)
    {
        try {
            co_await task;
        } catch (...) {
            report(name, std::current_exception());
        }
    }

    template <typename Factory>
    static QCoro::Task<> watchFactory(QString name, Factory factory)
    {
        try {
            co_await factory();
        } catch (...) {
            report(name, std::current_exception());
        }
    }
};

// Shorthand: spawn("connect", connectLoop(cancel)); spawn("sync", [this] { return sync(); });
template <typename Work>
void spawn(QString name, Work &&work)
{
    Spawn::detached(std::move(name), std::forward<Work>(work));
}
