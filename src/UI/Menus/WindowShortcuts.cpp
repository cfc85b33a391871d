#include "UI/Menus/WindowShortcuts.h"

#include "UI/Menus/AppMenus.h"
#include "UI/Windows/Question.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>

WindowShortcuts::WindowShortcuts(MenuTarget &target, QObject *parent)
    : QObject(parent)
    , m_actions(AppMenus::mainMenu(target, this))
{
    QCoreApplication::instance()->installEventFilter(this);
}

bool WindowShortcuts::eventFilter(QObject *watched, QEvent *event)
{
    // A window sees each key before its widgets or items do, and only once the shortcuts of
    // the window itself have passed it by.
    if (event->type() != QEvent::KeyPress || !watched->isWindowType())
        return false;
    const QKeySequence pressed(static_cast<QKeyEvent *>(event)->keyCombination());
    for (QAction *action : std::as_const(m_actions)) {
        if (action->shortcut() != pressed || !action->isEnabled())
            continue;
        // Typed into a question, the key is the question's: Ctrl+W would answer it behind the
        // user's back, as Cancel, and Ctrl+Q would not wait for the answer.
        if (Question::isWaiting())
            return false;
        action->trigger();
        return true;
    }
    return false;
}
