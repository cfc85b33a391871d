#pragma once

#include <QObject>

#include <memory>
#include <optional>

class QAbstractNativeEventFilter;

// Whether a compositing manager draws the desktop. Only then does the clear part of a
// translucent window show what lies under it: without one (openbox, i3 and many other X11
// window managers on their own) those pixels are black on screen, so the floating panels
// draw no shadow margin, no round corners and no see-through fill. On X11 a compositor
// runs while some window owns the screen's _NET_WM_CM_S<n> selection; Wayland always
// composites; elsewhere (offscreen) a window keeps its alpha and counts as composited.
// Main thread only.
class DesktopCompositor : public QObject {
    Q_OBJECT
public:
    static DesktopCompositor &shared();
    ~DesktopCompositor() override;

    bool isActive() const { return m_override.value_or(m_active); }

    // Asks the display again and announces a change. One round trip to the X server, cheap
    // enough for every time a panel opens.
    void refresh();

    // Tests: a fixed answer instead of the display's; none: the display's again.
    void setOverride(std::optional<bool> active);

signals:
    void activeChanged(bool active);

private:
    DesktopCompositor();
    bool ask() const;
    void settle(bool wasActive);

    bool m_active = true;
    std::optional<bool> m_override;
    // The X11 selection's atom; 0 off X11.
    unsigned long m_selection = 0;
    std::unique_ptr<QAbstractNativeEventFilter> m_ownerWatch;
};
