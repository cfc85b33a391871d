#pragma once

#include "Platform/Desktop/IdleTimeSource.h"

#include <memory>
#include <vector>

// The session's idle time from whichever of several sources answers first, asked in
// order at every reading: for a single reading now and then (the pod ready check), where
// keeping to one source chosen at start-up, as the activity monitor does, buys nothing.
class SystemIdleTimeSource : public IdleTimeSource {
public:
    // Empty: the application's idle sources (ActivityMonitor::systemIdleSources()).
    explicit SystemIdleTimeSource(std::vector<std::shared_ptr<IdleTimeSource>> sources = {});

    QString name() const override { return QStringLiteral("system"); }
    QCoro::Task<std::optional<std::chrono::milliseconds>> idleTime() override;

private:
    std::vector<std::shared_ptr<IdleTimeSource>> m_sources;
};
