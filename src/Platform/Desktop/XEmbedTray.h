#pragma once

// The older tray protocol of X11 panels: a tray is there when some window owns the
// screen's _NET_SYSTEM_TRAY_S<n> selection. Always false off X11.
namespace XEmbedTray {

bool isPresent();

} // namespace XEmbedTray
