#pragma once

#include "Platform/NetworkPathMonitor.h"

#include <QMetaObject>
#include <QObject>

#include <memory>

// The system's network path, as Qt's network information backend (NetworkManager on a
// desktop) reports its reachability: usable means online or on a site network. Without a backend that knows
// reachability, the first report says unusable and no change ever follows.
class ReachabilityPathMonitor : public NetworkPathMonitor {
public:
    ReachabilityPathMonitor();
    ~ReachabilityPathMonitor() override;

    void start(Report report) override;
    void cancel() override;

    static std::unique_ptr<NetworkPathMonitor> make();

private:
    // Owns the connections, so a report queued before cancel() finds nobody.
    std::unique_ptr<QObject> m_context;
    Report m_report;
};
