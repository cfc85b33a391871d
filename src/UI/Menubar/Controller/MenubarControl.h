#pragma once

class QMenu;

// What the application delegate asks of the menu-bar controller: the dropdown panel, the
// tray item's menu and the quit question.
class MenubarControl {
public:
    virtual ~MenubarControl() = default;

    virtual bool isPanelShown() const = 0;
    // Opens the dropdown for anything but a click on the tray item (a window's button, an
    // app link, a notification): the pointer is then no guide to where the tray is.
    virtual void showPanel() = 0;
    // Opens the dropdown for a click on the tray item: where the tray host tells no item
    // frame, the pointer is on the item.
    virtual void showPanelFromTrayClick() = 0;
    virtual void hidePanel() = 0;
    // Quits, first asking the user while a focus session runs.
    virtual void requestQuit() = 0;
    // Whether the tray item is up.
    virtual bool hasStatusItem() const = 0;
    // Opens `menu` at the tray item and returns once it has closed; afterwards a primary
    // click on the item reaches the delegate again.
    virtual void popUpStatusMenu(QMenu &menu) = 0;
};
