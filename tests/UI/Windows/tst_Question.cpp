// The application's questions as message boxes: each opens as wide as its title needs in a
// title bar, whatever its own text would make it, and reports the button that answered it;
// brought forward from another way into the application, keys typed for elsewhere do not
// answer it.

#include "UI/Menubar/ViewModel/QuitConfirmation.h"
#include "UI/Windows/Question.h"
#include "Updates/UpdateRequired.h"

#include "support/WaitUntil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using MakeBox = std::function<std::unique_ptr<QMessageBox>()>;
Q_DECLARE_METATYPE(MakeBox)

namespace {

QAbstractButton *buttonNamed(const QMessageBox &box, const QString &text)
{
    for (QAbstractButton *button : box.buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace

class TestQuestion : public QObject {
    Q_OBJECT

private slots:
    void opensWideEnoughForItsTitle_data()
    {
        QTest::addColumn<MakeBox>("make");
        QTest::addColumn<QString>("answer");
        QTest::newRow("quit") << MakeBox(&QuitConfirmation::makeAlert) << "Cancel";
        QTest::newRow("update required") << MakeBox(&UpdateRequired::makeAlert) << "Quit";
        // Wider than the least width of any question, by its title alone.
        QTest::newRow("long title") << MakeBox([] {
            return std::make_unique<QMessageBox>(
                QMessageBox::Warning,
                QStringLiteral("Wendelbrook could not be moved into the folder of your applications"),
                QStringLiteral("Moving failed."), QMessageBox::Ok);
        }) << "OK";
    }

    void opensWideEnoughForItsTitle()
    {
        QFETCH(MakeBox, make);
        QFETCH(QString, answer);
        const std::unique_ptr<QMessageBox> box = make();
        const int least = Question::leastWidth(box->windowTitle(), QApplication::font());
        QVERIFY(least >= Question::kLeastWidth);

        bool shown = false;
        int width = 0;
        QAbstractButton *pressed = buttonNamed(*box, answer);
        QVERIFY(pressed);
        QTimer::singleShot(0, box.get(), [&] {
            shown = waitUntil([&] { return box->isVisible(); });
            width = box->width();
            pressed->click();
        });
        Question::ask(*box);

        QVERIFY(shown);
        QVERIFY2(width >= least, qPrintable(QStringLiteral("%1 px wide, %2 needed").arg(width).arg(least)));
        QCOMPARE(box->clickedButton(), pressed);
        QVERIFY(!box->isVisible());
    }

    // The user clicked the tray item meaning to type a label in the dropdown; the question
    // came forward instead, and what they type must not quit. Once they pick a button, the
    // keyboard answers again.
    void broughtForwardItTakesNoTypedKeyForAnAnswer_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<bool>("answered");
        QTest::newRow("a label with a space") << "New label" << QList<int>{} << false;
        QTest::newRow("a label, then Return") << "New" << QList<int>{Qt::Key_Return} << false;
        QTest::newRow("Enter") << QString() << QList<int>{Qt::Key_Enter} << false;
        QTest::newRow("Tab to a button, then Space") << QString() << QList<int>{Qt::Key_Tab, Qt::Key_Space} << true;
    }

    void broughtForwardItTakesNoTypedKeyForAnAnswer()
    {
        QFETCH(QString, typed);
        QFETCH(QList<int>, keys);
        QFETCH(bool, answered);
        const std::unique_ptr<QMessageBox> box = QuitConfirmation::makeAlert();
        QVERIFY(!Question::isWaiting());
        QVERIFY(!Question::bringForward());
        bool forward = false;
        bool waiting = false;
        QString answer;
        QTimer::singleShot(0, box.get(), [&] {
            if (!QTest::qWaitForWindowActive(box.get()))
                return;
            box->showMinimized();
            if (!QTest::qWaitFor([&] { return box->isMinimized(); }))
                return;
            waiting = Question::isWaiting();
            forward = Question::bringForward() && QTest::qWaitForWindowActive(box.get()) && !box->isMinimized();
            if (QWidget *focus = QApplication::focusWidget())
                QTest::keyClicks(focus, typed);
            for (const int key : std::as_const(keys)) {
                if (QWidget *focus = QApplication::focusWidget())
                    QTest::keyClick(focus, Qt::Key(key));
            }
            // Keys are taken as they are sent: whatever answered did so by now.
            answer = box->clickedButton() ? box->clickedButton()->text() : QString();
            // Escape still answers, as Cancel.
            if (box->isVisible())
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box.get(), Qt::Key_Escape);
        });
        QTimer::singleShot(kWaitLimit, box.get(), [&box] { box->done(-1); });
        Question::ask(*box);

        QVERIFY(waiting);
        QVERIFY(forward);
        QVERIFY(!Question::isWaiting());
        if (answered) {
            QVERIFY(!answer.isEmpty());
        } else {
            QVERIFY2(answer.isEmpty(), qPrintable(QStringLiteral("answered %1 by typing").arg(answer)));
            QCOMPARE(box->clickedButton(), buttonNamed(*box, QStringLiteral("Cancel")));
        }
    }

    // What it asked about is gone: it closes as Cancel would have answered it.
    void aWithdrawnQuestionIsAnsweredAsCancel()
    {
        const std::unique_ptr<QMessageBox> box = QuitConfirmation::makeAlert();
        QTimer::singleShot(0, box.get(), [&box] {
            if (QTest::qWaitForWindowExposed(box.get()))
                Question::withdraw(*box);
        });
        QTimer::singleShot(kWaitLimit, box.get(), [&box] { box->done(-1); });
        Question::ask(*box);
        QCOMPARE(box->clickedButton(), buttonNamed(*box, QStringLiteral("Cancel")));
        QVERIFY(!box->isVisible());
    }
};

QTEST_MAIN(TestQuestion)
#include "tst_Question.moc"
