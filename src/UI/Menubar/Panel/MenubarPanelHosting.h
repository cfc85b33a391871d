#pragma once

#include <QRect>

#include <optional>

// The dropdown panel as the menu-bar controller drives it: a floating window hung under the
// tray item that sizes itself to its content and keeps its top edge while it grows.
class MenubarPanelHosting {
public:
    virtual ~MenubarPanelHosting() = default;

    // Why the panel opens. Only a click on the tray item puts the pointer on the item; any
    // other opening (a window's button, an app link, a notification, the keyboard) leaves
    // the pointer wherever the user was working.
    enum class Opening { TrayClick, Elsewhere };

    // Measures the content and places the panel under `buttonFrame` (screen coordinates).
    // With no frame (the tray host gives none): under the pointer of a tray click, else
    // where the tray item was last clicked, else at the top right of the primary screen.
    virtual void positionBelow(std::optional<QRect> buttonFrame, Opening opening) = 0;
    // Shows the placed panel above other windows.
    virtual void orderFront() = 0;
    // Turns anchoring off and hides the panel.
    virtual void hide() = 0;
    // Re-places the visible, placed panel shortly after its content size changed.
    virtual void repositionIfNeeded() = 0;
    virtual bool isVisible() const = 0;
};
