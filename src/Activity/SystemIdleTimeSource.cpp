#include "Activity/SystemIdleTimeSource.h"

#include "Activity/ActivityMonitor.h"

SystemIdleTimeSource::SystemIdleTimeSource(std::vector<std::shared_ptr<IdleTimeSource>> sources)
    : m_sources(sources.empty() ? ActivityMonitor::systemIdleSources() : std::move(sources))
{
}

QCoro::Task<std::optional<std::chrono::milliseconds>> SystemIdleTimeSource::idleTime()
{
    // A copy: the list must outlive the readings even if this source goes meanwhile.
    const std::vector<std::shared_ptr<IdleTimeSource>> sources = m_sources;
    for (const std::shared_ptr<IdleTimeSource> &source : sources) {
        const std::optional<std::chrono::milliseconds> idle = co_await source->idleTime();
        if (idle)
            co_return idle;
    }
    co_return std::nullopt;
}
