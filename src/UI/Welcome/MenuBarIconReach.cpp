#include "UI/Welcome/MenuBarIconReach.h"

#include "Platform/Desktop/XEmbedTray.h"
#include "UI/Menubar/StatusItem/TrayStatusItem.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace MenuBarIconReach {

bool isReachable(const TrayHosts &hosts)
{
    return hosts.hasStatusItem && (hosts.statusNotifierWatcher || hosts.xembedTray);
}

TrayHosts currentHosts(bool hasStatusItem)
{
    TrayHosts hosts;
    hosts.hasStatusItem = hasStatusItem;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface())
        hosts.statusNotifierWatcher =
            bus.interface()->isServiceRegistered(QString::fromLatin1(TrayStatusItem::kWatcherService)).value();
    hosts.xembedTray = XEmbedTray::isPresent();
    return hosts;
}

} // namespace MenuBarIconReach
