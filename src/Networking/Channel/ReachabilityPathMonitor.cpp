#include "Networking/Channel/ReachabilityPathMonitor.h"

#include "Logging/Logger.h"

#include <QNetworkInformation>

namespace {

// A site network (a company's, say) may hold the service even without the internet.
bool isUsable(QNetworkInformation::Reachability reachability)
{
    return reachability == QNetworkInformation::Reachability::Online
        || reachability == QNetworkInformation::Reachability::Site;
}

// Loaded once per process; the backend stays for the process's life.
QNetworkInformation *reachabilityBackend()
{
    static const bool loaded = [] {
        const bool ok = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
        if (!ok)
            Logger::shared().info(QStringLiteral("websocket"),
                                  "No network reachability backend; not watching the network");
        return ok;
    }();
    return loaded ? QNetworkInformation::instance() : nullptr;
}

} // namespace

ReachabilityPathMonitor::ReachabilityPathMonitor() = default;

ReachabilityPathMonitor::~ReachabilityPathMonitor()
{
    cancel();
}

std::unique_ptr<NetworkPathMonitor> ReachabilityPathMonitor::make()
{
    return std::make_unique<ReachabilityPathMonitor>();
}

void ReachabilityPathMonitor::start(Report report)
{
    cancel();
    m_report = std::move(report);
    m_context = std::make_unique<QObject>();
    QObject *context = m_context.get();
    QNetworkInformation *backend = reachabilityBackend();

    if (backend) {
        QObject::connect(backend, &QNetworkInformation::reachabilityChanged, context,
                         [this](QNetworkInformation::Reachability reachability) {
                             if (m_report)
                                 m_report(isUsable(reachability));
                         });
    }
    // The first report tells how things stand now, on a turn of its own.
    QMetaObject::invokeMethod(
        context,
        [this, backend] {
            if (m_report)
                m_report(backend && isUsable(backend->reachability()));
        },
        Qt::QueuedConnection);
}

void ReachabilityPathMonitor::cancel()
{
    m_context.reset();
    m_report = nullptr;
}
