#include "UI/Menus/AppMenus.h"

#include "UI/Menus/MenuTarget.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QWidget>
#include <QWindow>

namespace {

QAction *makeAction(const MenuEntry &entry, MenuTarget &target, QObject *parent)
{
    auto *action = new QAction(entry.title, parent);
    action->setShortcut(entry.shortcut);
    action->setEnabled(target.validateMenuItem(*entry.action));
    const MenuAction command = *entry.action;
    QObject::connect(action, &QAction::triggered, action, [&target, command] { target.perform(command); });
    return action;
}

// Close is what the title bar's close button does. The floating panels (the dropdown, the cards)
// have none: they are put away their own ways, by Escape or a click elsewhere, and a Ctrl+W typed
// from habit into the dropdown's label field (it deletes a word in a terminal) must not throw
// the label away.
bool hasTitleBar(const QWindow &window)
{
    const Qt::WindowType type = window.type();
    return (type == Qt::Window || type == Qt::Dialog) && !window.flags().testFlag(Qt::FramelessWindowHint);
}

} // namespace

QList<MenuEntry> AppMenus::statusMenuEntries(bool isSignedIn)
{
    QList<MenuEntry> entries;
    if (isSignedIn) {
        entries << MenuEntry::item(QStringLiteral("Open Wendelbrook"), MenuAction::OpenApp,
                                   QKeySequence(Qt::CTRL | Qt::Key_0))
                << MenuEntry::separator();
    }
    entries << MenuEntry::item(QStringLiteral("About Wendelbrook"), MenuAction::About)
            << MenuEntry::item(QStringLiteral("Check for Updates\u2026"), MenuAction::CheckForUpdates)
            << MenuEntry::separator()
            << MenuEntry::item(QStringLiteral("Settings\u2026"), MenuAction::Settings,
                               QKeySequence(Qt::CTRL | Qt::Key_Comma));
    if (isSignedIn)
        entries << MenuEntry::item(QStringLiteral("Sign out"), MenuAction::SignOut);
    entries << MenuEntry::separator()
            << MenuEntry::item(QStringLiteral("Quit Wendelbrook"), MenuAction::Quit,
                               QKeySequence(Qt::CTRL | Qt::Key_Q));
    return entries;
}

QMenu *AppMenus::statusMenu(MenuTarget &target, bool isSignedIn, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    for (const MenuEntry &entry : statusMenuEntries(isSignedIn)) {
        if (entry.isSeparator())
            menu->addSeparator();
        else
            menu->addAction(makeAction(entry, target, menu));
    }
    return menu;
}

QList<QAction *> AppMenus::mainMenu(MenuTarget &target, QObject *parent)
{
    QList<QAction *> actions;
    for (const MenuEntry &entry : statusMenuEntries(false)) {
        if (!entry.isSeparator())
            actions.append(makeAction(entry, target, parent));
    }
    auto *close = new QAction(QStringLiteral("Close"), parent);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    QObject::connect(close, &QAction::triggered, close, [] {
        QWindow *window = QGuiApplication::focusWindow();
        if (!window || !hasTitleBar(*window))
            return;
        // A widget window closes through its widget, whose own close handling (a dialog's
        // answer, deletion on close) must run.
        QWidget *widget = QApplication::activeWindow();
        if (widget && widget->windowHandle() == window)
            widget->close();
        else
            window->close();
    });
    actions.append(close);
    return actions;
}
