/*
 * Works out idle time as the span from the last input to the given clock's present, and keeps at
 * most one watch for the next input.
 */
#include "support/FakeIdleTimeSource.h"

#include <memory>

FakeIdleTimeSource::FakeIdleTimeSource(ContinuousNow now, QString name)
    : m_now(std::move(now))
    , m_name(std::move(name))
    , m_lastInput(m_now())
{
}

QCoro::Task<std::optional<std::chrono::milliseconds>> FakeIdleTimeSource::idleTime()
{
    ++readings;
    if (!answers)
        co_return std::nullopt;
    co_return std::chrono::duration_cast<std::chrono::milliseconds>(m_now() - m_lastInput);
}

Cancel FakeIdleTimeSource::watchNextInput(std::function<void(bool sawInput)> done)
{
    if (!watches)
        return {};
    ++watchesStarted;
    m_watch = std::move(done);
    // The watch ends with the source too: a cancel called later finds nothing to end.
    auto alive = std::make_shared<bool>(true);
    // Replacing the flag drops the old one, so a cancel left from an earlier watch cannot clear
    // this one.
    m_watchAlive = alive;
    return [this, weak = std::weak_ptr<bool>(alive)] {
        if (weak.lock())
            m_watch = nullptr;
    };
}

void FakeIdleTimeSource::input()
{
    m_lastInput = m_now();
    // Emptied before the call, so that done can start a new watch that stays.
    if (const auto done = std::exchange(m_watch, nullptr))
        done(true);
}

void FakeIdleTimeSource::loseWatch()
{
    if (const auto done = std::exchange(m_watch, nullptr))
        done(false);
}
