#pragma once

// Whether the user can see and click the tray item right now. A tray item lives only
// where the desktop runs a tray host: a StatusNotifierWatcher on the session bus, or an
// X11 panel that owns the XEmbed tray selection. Desktops draw no camera notch over the
// tray, so the host's presence is the whole answer.
namespace MenuBarIconReach {

struct TrayHosts {
    bool hasStatusItem = false;         // the menu-bar controller made its tray item
    bool statusNotifierWatcher = false; // org.kde.StatusNotifierWatcher is on the session bus
    bool xembedTray = false;            // an X11 tray owns _NET_SYSTEM_TRAY_S<n>

    friend bool operator==(const TrayHosts &, const TrayHosts &) = default;
};

// Why the item can or cannot be reached, which decides what the welcome window tells.
enum class Reach {
    Reachable,
    // The desktop runs no tray at all (GNOME until its AppIndicator extension is on).
    NoTray,
    // A tray runs, but the item is not in its row of icons.
    NotInTray,
};

Reach reach(const TrayHosts &hosts);
inline bool isReachable(const TrayHosts &hosts)
{
    return reach(hosts) == Reach::Reachable;
}

// Asks the session bus and the X display now. Never touches QSystemTrayIcon: Qt picks the
// tray protocol at the first tray call of the process, and only the tray item may do that.
TrayHosts currentHosts(bool hasStatusItem);

} // namespace MenuBarIconReach
