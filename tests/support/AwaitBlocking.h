#pragma once

#include "support/TaskProbe.h"
#include "support/WaitUntil.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <stdexcept>
#include <type_traits>

// Runs the event loop until a coroutine has ended and hands back its value or rethrows
// its failure. (QCoro 0.8's waitFor() never returns when the coroutine throws.) A
// coroutine still running after `timeout` throws std::runtime_error.
template <typename T>
T awaitBlocking(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    auto probe = TaskProbe<T>::start(std::move(task));
    if (!waitUntil([&] { return probe.isDone(); }, timeout))
        throw std::runtime_error("coroutine still running after the time-out");
    if (probe.failed())
        std::rethrow_exception(probe.error());
    if constexpr (!std::is_void_v<T>)
        return *probe.value();
}
