/*
 * Works in two steps: currentHosts() gathers the facts from the session bus and the X display, and
 * reach() judges them without asking anything itself.
 */
#include "UI/Welcome/MenuBarIconReach.h"

#include "Platform/Desktop/XEmbedTray.h"
#include "UI/Menubar/StatusItem/TrayStatusItem.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace MenuBarIconReach {

Reach reach(const TrayHosts &hosts)
{
    // A missing host outranks a missing item: with neither host and no item the answer is NoTray,
    // not NotInTray.
    if (!hosts.statusNotifierWatcher && !hosts.xembedTray)
        return Reach::NoTray;
    return hosts.hasStatusItem ? Reach::Reachable : Reach::NotInTray;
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
