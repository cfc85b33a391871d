#pragma once

#include <QtGlobal>

#include <optional>

class QWindow;

// Window-manager hints Qt does not offer, set where the display is X11. Elsewhere (Wayland,
// offscreen) there is no such hint and the calls report false or none.
struct X11WindowHints {
    // The window shows on every workspace (the "sticky" desktop number). Safe before and
    // after the window is shown; true when the hint was set.
    static bool setOnAllDesktops(QWindow &window);
    // The workspace the window asked for; none without X11 or without the hint.
    static std::optional<quint32> desktop(QWindow &window);

    static constexpr quint32 kAllDesktops = 0xFFFFFFFF;
};
