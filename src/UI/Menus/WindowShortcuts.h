#pragma once

#include <QList>
#include <QObject>

class MenuTarget;
class QAction;

// The main menu's keys in every window of the application: Ctrl+, for the settings, Ctrl+Q to
// quit, Ctrl+W to close. This desktop has no global menu bar that takes them whichever window
// has the keyboard, and Qt's own shortcuts (QAction, QShortcut) answer only while a widget window
// has it when the application has widgets, never in the Quick windows (the dropdown, the cards,
// the welcome and preferences windows). So the keys are taken from the key presses of the
// application's windows, once the window's own shortcuts have let them by. Only these keys are
// taken: the editing keys (Ctrl+Z, X, C, V, A) stay with the focused text field. A question
// waiting for its answer takes none of them: it is answered first, with its own keys.
// Main thread only.
class WindowShortcuts : public QObject {
    Q_OBJECT
public:
    // The main menu (AppMenus::mainMenu) for `target`, which must outlive this.
    explicit WindowShortcuts(MenuTarget &target, QObject *parent = nullptr);

    const QList<QAction *> &actions() const { return m_actions; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QAction *> m_actions;
};
