#pragma once

#include "UI/Menubar/StatusItem/StatusItemClick.h"

#include <QRect>
#include <Qt>

#include <functional>
#include <optional>

class QMenu;
class StatusItemPresentation;

// The tray item as the menu-bar controller drives it. The tray implementation draws the
// presentation into its icon and speaks it in its tooltip.
class StatusItemButton {
public:
    using ClickHandler = std::function<void(StatusItemClick, Qt::KeyboardModifiers)>;

    virtual ~StatusItemButton() = default;

    virtual void apply(const StatusItemPresentation &presentation) = 0;
    virtual void setVisible(bool visible) = 0;
    // Shown: asked to be, and a tray on the desktop takes it.
    virtual bool isVisible() const = 0;
    // The item's rectangle on screen, where the tray host tells it (XEmbed trays do;
    // StatusNotifierItem hosts do not).
    virtual std::optional<QRect> frameOnScreen() const = 0;
    // Opens `menu` at the item and returns once it has closed.
    virtual void popUpMenu(QMenu &menu) = 0;
    // Where clicks on the item go; one handler, replaced by the next call.
    virtual void setClickHandler(ClickHandler handler) = 0;
};
