// The main menu's keys typed into each kind of window the application has, with a text field
// in focus: a Quick window with a title bar (welcome, preferences), the dropdown's panel without
// one, and a widget dialog (About); and typed into a question, which takes none of them.

#include "UI/Menubar/Panel/MenubarPanel.h"
#include "UI/Menus/AboutWindow.h"
#include "UI/Menus/MenuTarget.h"
#include "UI/Menus/WindowShortcuts.h"
#include "UI/Windows/Question.h"
#include "Updates/UpdateRequired.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

Q_DECLARE_METATYPE(MenuAction)

namespace {

class RecordingTarget : public MenuTarget {
public:
    void perform(MenuAction action) override { performed.append(action); }
    bool validateMenuItem(MenuAction) const override { return true; }

    QList<MenuAction> performed;
};

// A shown window of one kind whose text field has the keyboard.
struct TypingWindow {
    // Goes after the window it made items for.
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QObject> owner;
    QWindow *window = nullptr;
    std::function<QString()> text;
};

constexpr char kField[] = "import QtQuick\n"
                          "Rectangle {\n"
                          "    implicitWidth: 300; implicitHeight: 120\n"
                          "    TextInput { objectName: \"field\"; anchors.fill: parent; focus: true }\n"
                          "}\n";

TypingWindow quickWindow(bool titled)
{
    TypingWindow made;
    made.engine = std::make_unique<QQmlEngine>();
    QQmlComponent component(made.engine.get());
    component.setData(kField, QUrl());
    QQuickItem *root = nullptr;
    if (titled) {
        auto *window = new QQuickWindow();
        made.owner.reset(window);
        made.window = window;
        root = qobject_cast<QQuickItem *>(component.create());
        root->setParent(window);
        root->setParentItem(window->contentItem());
        window->resize(300, 120);
    } else {
        // The dropdown's own window: a frameless tool window.
        auto *panel = new MenubarPanel(component);
        made.owner.reset(panel);
        made.window = panel;
        root = panel->rootItem();
    }
    auto *field = root->findChild<QQuickItem *>(QStringLiteral("field"));
    made.window->show();
    made.window->requestActivate();
    field->forceActiveFocus();
    made.text = [field = QPointer<QQuickItem>(field)] {
        return field ? field->property("text").toString() : QString();
    };
    return made;
}

TypingWindow widgetDialog()
{
    auto *dialog = new AboutWindow(QStringLiteral("1.2.3"), QStringLiteral("45"));
    auto *field = new QLineEdit(dialog);
    dialog->layout()->addWidget(field);
    dialog->show();
    QApplication::setActiveWindow(dialog);
    field->setFocus();
    TypingWindow made;
    made.owner.reset(dialog);
    made.window = dialog->windowHandle();
    made.text = [field = QPointer<QLineEdit>(field)] { return field ? field->text() : QString(); };
    return made;
}

void typeKey(QWindow *window, Qt::Key key)
{
    QTest::keyClick(window, key, Qt::ControlModifier);
}

} // namespace

class TestWindowShortcuts : public QObject {
    Q_OBJECT
private slots:
    void everyKindOfWindowTakesTheKeys_data()
    {
        QTest::addColumn<std::function<TypingWindow()>>("make");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Quick window with a title bar")
            << std::function<TypingWindow()>([] { return quickWindow(true); }) << true;
        // Put away by Escape or a click elsewhere, never by Ctrl+W.
        QTest::newRow("dropdown panel") << std::function<TypingWindow()>([] { return quickWindow(false); }) << false;
        QTest::newRow("widget dialog") << std::function<TypingWindow()>(widgetDialog) << true;
    }
    void everyKindOfWindowTakesTheKeys()
    {
        QFETCH(std::function<TypingWindow()>, make);
        QFETCH(bool, closes);
        RecordingTarget target;
        WindowShortcuts shortcuts(target);
        const TypingWindow typing = make();
        QVERIFY(QTest::qWaitForWindowActive(typing.window));

        QTest::keyClick(typing.window, Qt::Key_F);
        QTest::keyClick(typing.window, Qt::Key_O);
        QCOMPARE(typing.text(), QStringLiteral("fo"));
        typeKey(typing.window, Qt::Key_Comma);
        typeKey(typing.window, Qt::Key_Q);
        QCOMPARE(target.performed, (QList<MenuAction>{MenuAction::Settings, MenuAction::Quit}));

        // The editing keys stay with the text field.
        typeKey(typing.window, Qt::Key_A);
        typeKey(typing.window, Qt::Key_X);
        QCOMPARE(typing.text(), QString());
        typeKey(typing.window, Qt::Key_Z);
        QCOMPARE(typing.text(), QStringLiteral("fo"));
        QCOMPARE(target.performed.size(), 2);

        typeKey(typing.window, Qt::Key_W);
        QCOMPARE(typing.window->isVisible(), !closes);
        QCOMPARE(target.performed.size(), 2);
    }

    // "Update required" takes no Escape; nor may Ctrl+W close it (closing answers Quit) or
    // Ctrl+Q quit past it while it waits for its answer.
    void aWaitingQuestionTakesNoneOfTheKeys()
    {
        RecordingTarget target;
        WindowShortcuts shortcuts(target);
        const std::unique_ptr<QMessageBox> alert = UpdateRequired::makeAlert();
        bool stillAsked = false;
        QTimer::singleShot(0, alert.get(), [&] {
            if (!QTest::qWaitForWindowActive(alert.get()))
                return;
            for (Qt::Key key : {Qt::Key_W, Qt::Key_Q, Qt::Key_Comma})
                typeKey(alert->windowHandle(), key);
            stillAsked = alert->isVisible();
            alert->defaultButton()->click();
        });
        QTimer::singleShot(kWaitLimit, alert.get(), [&alert] { alert->done(-1); });
        Question::ask(*alert);
        QVERIFY(stillAsked);
        QCOMPARE(alert->clickedButton(), static_cast<QAbstractButton *>(alert->defaultButton()));
        QCOMPARE(target.performed, QList<MenuAction>());

        // Answered, the keys are the windows' again.
        const TypingWindow typing = quickWindow(true);
        QVERIFY(QTest::qWaitForWindowActive(typing.window));
        typeKey(typing.window, Qt::Key_Q);
        QCOMPARE(target.performed, QList<MenuAction>{MenuAction::Quit});
    }
};

QTEST_MAIN(TestWindowShortcuts)
#include "tst_WindowShortcuts.moc"
