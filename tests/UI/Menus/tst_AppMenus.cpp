#include "UI/Menus/AboutWindow.h"
#include "UI/Menus/AppMenus.h"
#include "UI/Menus/MenuTarget.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QTest>
#include <QVBoxLayout>

Q_DECLARE_METATYPE(MenuAction)

namespace {

class RecordingTarget : public MenuTarget {
public:
    void perform(MenuAction action) override { performed.append(action); }
    bool validateMenuItem(MenuAction action) const override { return !disabled.contains(action); }

    QList<MenuAction> performed;
    QSet<MenuAction> disabled;
};

// A menu as "title|shortcut|enabled" rows, "-" for a separator.
QStringList rows(const QList<QAction *> &actions)
{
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

QAction *actionTitled(const QList<QAction *> &actions, const QString &title)
{
    for (QAction *action : actions) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

} // namespace

class TestAppMenus : public QObject {
    Q_OBJECT
private slots:
    void statusMenuInBothStates_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QStringList>("expected");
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
        target.disabled.insert(MenuAction::CheckForUpdates);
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
            if (!action->isSeparator())
                action->trigger();
        }
        QCOMPARE(target.performed,
                 (QList<MenuAction>{MenuAction::OpenApp, MenuAction::About, MenuAction::CheckForUpdates,
                                    MenuAction::Settings, MenuAction::SignOut, MenuAction::Quit}));
    }

    void windowShortcutsReachTheTargetFromAnyWindowOfOurs()
    {
        RecordingTarget target;
        QObject owner;
        const QList<QAction *> actions = AppMenus::mainMenu(target, &owner);
        QCOMPARE(rows(actions),
                 (QStringList{"About Wendelbrook||on", "Check for Updates\u2026||on", "Settings\u2026|Ctrl+,|on",
                              "Quit Wendelbrook|Ctrl+Q|on", "Close|Ctrl+W|on"}));

        AboutWindow window(QStringLiteral("1.2.3"), QStringLiteral("45"));
        QCOMPARE(window.versionText(), QStringLiteral("Version 1.2.3 (45)"));
        auto *field = new QLineEdit(&window);
        window.layout()->addWidget(field);
        window.addActions(actions);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();

        QTest::keyClick(field, Qt::Key_Comma, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(target.performed, (QList<MenuAction>{MenuAction::Settings, MenuAction::Quit}));

        // Editing keys stay with the text field.
        field->setText(QStringLiteral("focus"));
        field->selectAll();
        QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(field->text(), QString());
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(field->text(), QStringLiteral("focus"));
        QCOMPARE(target.performed.size(), 2);

        QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
        QVERIFY(!window.isVisible());
        QVERIFY(actionTitled(actions, QStringLiteral("Close")));
    }
};

QTEST_MAIN(TestAppMenus)
#include "tst_AppMenus.moc"
