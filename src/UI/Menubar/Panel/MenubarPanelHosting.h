#pragma once

#include <QRect>

#include <optional>

// The dropdown panel as the menu-bar controller drives it: a floating window hung under the
// tray item that sizes itself to its content and keeps its top edge while it grows.
class MenubarPanelHosting {
public:
    virtual ~MenubarPanelHosting() = default;

    // Measures the content and places the panel under `buttonFrame` (screen coordinates); with
    // no frame (the tray host gives none) under the pointer.
    virtual void positionBelow(std::optional<QRect> buttonFrame) = 0;
    // Shows the placed panel above other windows.
    virtual void orderFront() = 0;
    // Turns anchoring off and hides the panel.
    virtual void hide() = 0;
    // Re-places the visible, placed panel shortly after its content size changed.
    virtual void repositionIfNeeded() = 0;
    virtual bool isVisible() const = 0;
};
