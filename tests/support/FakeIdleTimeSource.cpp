#include "support/FakeIdleTimeSource.h"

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
