#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

// The picture-in-picture panel as its presenter drives it. Geometry is in bottom-up
// coordinates (PiPPlacement); the window converts.
class PiPPanelHosting {
public:
    virtual ~PiPPanelHosting() = default;

    virtual bool isShown() const = 0;
    // On screen, in front, without activating the application or taking the keyboard.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;

    virtual QRectF frame() const = 0;
    // Animated: the panel takes the new size at once and glides to the new place.
    virtual void setFrame(const QRectF &frame, bool animated) = 0;
    virtual void setOrigin(QPointF origin) = 0;
    // The content's own size in the current mode.
    virtual QSizeF fittingSize() const = 0;
    // The available area of the screen the panel is on, else of the primary screen; none
    // without any screen.
    virtual std::optional<QRectF> visibleFrame() const = 0;
};
