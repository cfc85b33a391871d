/*
 * Builds the status item's menu and the main menu against a recording target, then checks what
 * they show and what they send. The target plays both of its parts: its answers on validity decide
 * which items are enabled, and it lists the commands it receives. Menus are flattened into text
 * rows, so one comparison covers titles, shortcuts, enabled state, separators and order.
 * Triggering the actions in turn then shows that each command arrives once and in menu order.
 */
#include "UI/Menus/AppMenus.h"
#include "UI/Menus/MenuTarget.h"

#include <QAction>
#include <QMenu>
#include <QSet>
#include <QTest>

Q_DECLARE_METATYPE(MenuAction)

namespace {

// Stands in for the application: commands are noted in the order they arrive and nothing is
// carried out.
class RecordingTarget : public MenuTarget {
public:
    void perform(MenuAction action) override { performed.append(action); }
    bool validateMenuItem(MenuAction action) const override { return !disabled.contains(action); }

    QList<MenuAction> performed;
    // Items listed here are refused by validateMenuItem(); left empty, every item is allowed.
    QSet<MenuAction> disabled;
};

// A menu as "title|shortcut|enabled" rows, "-" for a separator.
QStringList rows(const QList<QAction *> &actions)
{
    // An item without a shortcut keeps its empty middle field, as in "About Wendelbrook||on".
    // Portable text keeps the key names the same on every platform and in every language.
    QStringList result;
    for (const QAction *action : actions) {
        if (action->isSeparator())
            result.append(QStringLiteral("-"));
        else
            result.append(QStringLiteral("%1|%2|%3")
                              .arg(action->text(), action->shortcut().toString(QKeySequence::PortableText),
                                   action->isEnabled() ? QStringLiteral("on") : QStringLiteral("off")));
    }
    return result;
}

} // namespace

class TestAppMenus : public QObject {
    Q_OBJECT
private slots:
    void statusMenuInBothStates_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QStringList>("expected");
        // Signed out, both "Open Wendelbrook" with its separator and "Sign out" are absent, not
        // merely disabled.
        QTest::newRow("signed out")
            << false
            << QStringList{
                   "About Wendelbrook||on",      "Check for Updates\u2026||off", "-", "Settings\u2026|Ctrl+,|on", "-",
                   "Quit Wendelbrook|Ctrl+Q|on",
               };
        QTest::newRow("signed in") << true
                                   << QStringList{
                                          "Open Wendelbrook|Ctrl+0|on",
                                          "-",
                                          "About Wendelbrook||on",
                                          "Check for Updates\u2026||off",
                                          "-",
                                          "Settings\u2026|Ctrl+,|on",
                                          "Sign out||on",
                                          "-",
                                          "Quit Wendelbrook|Ctrl+Q|on",
                                      };
    }

    void statusMenuInBothStates()
    {
        QFETCH(bool, signedIn);
        QFETCH(QStringList, expected);
        RecordingTarget target;
        // Set before the menu is built, because its rows are read without the menu ever being
        // shown.
        target.disabled.insert(MenuAction::CheckForUpdates);
        // The caller owns the returned menu, hence the unique_ptr.
        std::unique_ptr<QMenu> menu(AppMenus::statusMenu(target, signedIn));
        QCOMPARE(rows(menu->actions()), expected);
        // The ellipsis is the single character, not three dots.
        QVERIFY(menu->actions().at(signedIn ? 3 : 1)->text().endsWith(QChar(0x2026)));
    }

    void eachItemSendsItsOwnCommand()
    {
        RecordingTarget target;
        std::unique_ptr<QMenu> menu(AppMenus::statusMenu(target, true));
        QList<MenuAction> expected;
        for (QAction *action : menu->actions()) {
            // Separators are actions in the same list but carry no command.
            if (!action->isSeparator())
                action->trigger();
        }
        QCOMPARE(target.performed,
                 (QList<MenuAction>{MenuAction::OpenApp, MenuAction::About, MenuAction::CheckForUpdates,
                                    MenuAction::Settings, MenuAction::SignOut, MenuAction::Quit}));
    }

    // The keys themselves are the windows' (tst_WindowShortcuts).
    void mainMenuSendsItsCommandsToTheTarget()
    {
        RecordingTarget target;
        QObject owner;
        const QList<QAction *> actions = AppMenus::mainMenu(target, &owner);
        QCOMPARE(rows(actions),
                 (QStringList{"About Wendelbrook||on", "Check for Updates\u2026||on", "Settings\u2026|Ctrl+,|on",
                              "Quit Wendelbrook|Ctrl+Q|on", "Close|Ctrl+W|on"}));
        for (QAction *action : actions)
            action->trigger();
        // Five actions are triggered but four commands arrive: Close sends nothing to the target.
        QCOMPARE(target.performed,
                 (QList<MenuAction>{MenuAction::About, MenuAction::CheckForUpdates, MenuAction::Settings,
                                    MenuAction::Quit}));
    }
};

// QMenu is a widget, so these tests need a full QApplication.
QTEST_MAIN(TestAppMenus)
#include "tst_AppMenus.moc"
