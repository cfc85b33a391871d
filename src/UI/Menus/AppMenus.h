#pragma once

#include "UI/Menus/MenuEntry.h"

#include <QList>

class MenuTarget;
class QAction;
class QMenu;
class QObject;
class QWidget;

// Builders of the application's menus. The status menu is the tray item's menu, built
// anew each time it opens. There is no global menu bar on this desktop: what would be the
// main menu is a set of actions whose shortcuts every window of ours takes (WindowShortcuts).
namespace AppMenus {

// The status menu's rows: signed out, About, Check for Updates…, a separator, Settings…,
// a separator and Quit; signed in, "Open Wendelbrook" and a separator first and
// "Sign out" after Settings….
QList<MenuEntry> statusMenuEntries(bool isSignedIn);

// A new status menu; each item is enabled as the target validates it and sends its
// command to the target. The target must outlive the menu.
QMenu *statusMenu(MenuTarget &target, bool isSignedIn, QWidget *parent = nullptr);

// The main menu: the signed-out status menu's commands (Ctrl+, for settings, Ctrl+Q to
// quit, About and the update check without a key) and Close (Ctrl+W), which closes the
// window with the keyboard where it has a title bar. Owned by `parent`; the target must
// outlive them. Editing keys are left to the text fields, which handle them themselves.
QList<QAction *> mainMenu(MenuTarget &target, QObject *parent);

} // namespace AppMenus
