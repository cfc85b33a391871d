// The application's questions as message boxes: each opens as wide as its title needs in a
// title bar, whatever its own text would make it, is drawn in the application's appearance
// and reports the button that answered it; opened by itself, or brought forward from another
// way into the application, keys typed for elsewhere do not answer it.

#include "UI/Menubar/ViewModel/QuitConfirmation.h"
#include "UI/Theme/AppTheme.h"
#include "UI/Theme/ThemeNotifier.h"
#include "UI/Windows/Question.h"
#include "Updates/UpdateRequired.h"

#include "support/Screenshots.h"
#include "support/WaitUntil.h"
#include "support/WidgetAppearance.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using MakeBox = std::function<std::unique_ptr<QMessageBox>()>;
Q_DECLARE_METATYPE(MakeBox)
Q_DECLARE_METATYPE(Question::Opening)

namespace {

QAbstractButton *buttonNamed(const QMessageBox &box, const QString &text)
{
    for (QAbstractButton *button : box.buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Notes the order questions show in, and whether another was on the screen as one showed,
// and answers each of `answering` once it shows.
class ShowOrder : public QObject {
public:
    void watch(QMessageBox &box, const QString &name, bool answer)
    {
        box.setObjectName(name);
        box.installEventFilter(this);
        m_watched.append(&box);
        if (answer)
            m_answering.append(&box);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = qobject_cast<QMessageBox *>(watched);
        if (event->type() == QEvent::Show && !event->spontaneous() && box) {
            shown.append(box->objectName());
            for (const QMessageBox *other : std::as_const(m_watched))
                overlapped = overlapped || (other != box && other->isVisible());
            if (m_answering.contains(box))
                QTimer::singleShot(0, box, [box] { box->done(0); });
        }
        return false;
    }

    QStringList shown;
    bool overlapped = false;

private:
    QList<QMessageBox *> m_watched;
    QList<QMessageBox *> m_answering;
};

// Types `typed`, then `keys`, to the widget with the keyboard, and answers the button they
// pressed on `box`, if any.
QString typeInto(const QMessageBox &box, const QString &typed, const QList<int> &keys)
{
    if (QWidget *focus = QApplication::focusWidget())
        QTest::keyClicks(focus, typed);
    for (const int key : keys) {
        if (QWidget *focus = QApplication::focusWidget())
            QTest::keyClick(focus, Qt::Key(key));
    }
    // Keys are taken as they are sent: whatever answered did so by now.
    return box.clickedButton() ? box.clickedButton()->text() : QString();
}

void setTheme(bool dark)
{
    AppTheme::setCurrent(AppTheme(dark));
    ThemeNotifier::shared().post();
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
        QVERIFY(least >= 360);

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

    // A question is at least 360 px wide, however short its title.
    void aShortTitleGetsTheLeastWidth()
    {
        QCOMPARE(Question::leastWidth(QStringLiteral("Quit"), QApplication::font()), 360);
    }

    // Every question is drawn in the application's appearance, not the desktop's widget
    // palette (light under a plain window manager whatever the desktop asks for), and
    // follows a change of it while it waits.
    void drawnInTheApplicationsAppearance_data()
    {
        QTest::addColumn<MakeBox>("make");
        QTest::addColumn<bool>("dark");
        // The committed picture it is drawn as, if any.
        QTest::addColumn<QString>("picture");
        QTest::newRow("quit, dark") << MakeBox(&QuitConfirmation::makeAlert) << true << "quit-dark";
        QTest::newRow("quit, light") << MakeBox(&QuitConfirmation::makeAlert) << false << "quit-light";
        QTest::newRow("update required, dark") << MakeBox(&UpdateRequired::makeAlert) << true << "";
        // As the offer to move the application is made.
        QTest::newRow("built here, dark") << MakeBox([] {
            auto box = std::make_unique<QMessageBox>();
            box->setWindowTitle(QStringLiteral("Wendelbrook"));
            box->setText(QStringLiteral("Move to the folder of your applications?"));
            box->setInformativeText(QStringLiteral("Updates need it there."));
            box->addButton(QStringLiteral("Move"), QMessageBox::AcceptRole);
            box->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
            return box;
        }) << true << "";
    }
    void drawnInTheApplicationsAppearance()
    {
        QFETCH(MakeBox, make);
        QFETCH(bool, dark);
        QFETCH(QString, picture);
        setTheme(dark);
        const std::unique_ptr<QMessageBox> box = make();
        bool shown = false;
        QStringList asked;
        QString unlike;
        QStringList afterTheChange;
        QTimer::singleShot(0, box.get(), [&] {
            shown = waitUntil([&] { return box->isVisible(); });
            asked = offTheme(*box);
            if (!picture.isEmpty())
                unlike =
                    Screenshots::compareImageWithReference(box->grab().toImage(), QStringLiteral("questions"), picture);
            setTheme(!dark);
            afterTheChange = offTheme(*box);
            box->buttons().constFirst()->click();
        });
        Question::ask(*box);
        setTheme(false);

        QVERIFY(shown);
        QCOMPARE(asked, QStringList());
        QVERIFY2(unlike.isEmpty(), qPrintable(unlike));
        QCOMPARE(afterTheChange, QStringList());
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
            answer = typeInto(*box, typed, keys);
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

    // "Update required" opens by itself while the user types for another window: one of ours,
    // or another program's, which this process does not see, so no window of ours has the
    // keyboard. What they type answers nothing until they pick a button. A question they asked
    // for answers their keys at once.
    void openingByItselfItTakesNoTypedKeyForAnAnswer_data()
    {
        QTest::addColumn<Question::Opening>("opening");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("answer");
        const auto byItself = Question::Opening::ByItself;
        const QString install = UpdateRequired::installButton();
        QTest::newRow("a label with a space") << byItself << "New label" << QList<int>{} << QString();
        QTest::newRow("a label, then Return") << byItself << "New" << QList<int>{Qt::Key_Return} << QString();
        QTest::newRow("Enter") << byItself << QString() << QList<int>{Qt::Key_Enter} << QString();
        QTest::newRow("Tab to a button, then Space")
            << byItself << QString() << QList<int>{Qt::Key_Tab, Qt::Key_Space} << install;
        QTest::newRow("asked for, Return")
            << Question::Opening::Requested << QString() << QList<int>{Qt::Key_Return} << install;
    }

    void openingByItselfItTakesNoTypedKeyForAnAnswer()
    {
        QFETCH(Question::Opening, opening);
        QFETCH(QString, typed);
        QFETCH(QList<int>, keys);
        QFETCH(QString, answer);
        QVERIFY(waitUntil([] { return QGuiApplication::focusWindow() == nullptr; }));
        const std::unique_ptr<QMessageBox> box = UpdateRequired::makeAlert();
        QString pressed;
        bool open = false;
        QTimer::singleShot(0, box.get(), [&] {
            if (!QTest::qWaitForWindowActive(box.get()))
                return;
            pressed = typeInto(*box, typed, keys);
            open = box->isVisible();
            box->done(-1);
        });
        QTimer::singleShot(kWaitLimit, box.get(), [&box] { box->done(-1); });
        Question::ask(*box, opening);

        QCOMPARE(pressed, answer);
        QCOMPARE(open, answer.isEmpty());
    }

    // Neither answer to "Update required" leaves things as they were: Escape, typed to leave an
    // edit in the dropdown the alert opened over, must not quit the application. Only a
    // button answers it.
    void updateRequiredTakesNoEscape_data()
    {
        QTest::addColumn<bool>("onQuit");
        QTest::newRow("the keyboard at Install Update") << false;
        QTest::newRow("the keyboard at Quit") << true;
    }

    void updateRequiredTakesNoEscape()
    {
        QFETCH(bool, onQuit);
        const std::unique_ptr<QMessageBox> box = UpdateRequired::makeAlert();
        QAbstractButton *quit = buttonNamed(*box, UpdateRequired::quitButton());
        QVERIFY(quit);
        QString answeredByEscape;
        bool openAfterEscape = false;
        QTimer::singleShot(0, box.get(), [&] {
            if (!QTest::qWaitForWindowActive(box.get()))
                return;
            if (onQuit)
                quit->setFocus(Qt::TabFocusReason);
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box.get(), Qt::Key_Escape);
            answeredByEscape = box->clickedButton() ? box->clickedButton()->text() : QString();
            openAfterEscape = box->isVisible();
            if (openAfterEscape)
                quit->click();
        });
        QTimer::singleShot(kWaitLimit, box.get(), [&box] { box->done(-1); });
        Question::ask(*box);

        QVERIFY2(answeredByEscape.isEmpty(), qPrintable(QStringLiteral("Escape pressed %1").arg(answeredByEscape)));
        QVERIFY(openAfterEscape);
        QCOMPARE(box->clickedButton(), quit);
    }

    // Asked while another question is on the screen, a question waits unshown; withdrawn
    // before its turn (the session it speaks of ended meanwhile), it never shows.
    void aQuestionWithdrawnBeforeItsTurnNeverShows()
    {
        const std::unique_ptr<QMessageBox> front = UpdateRequired::makeAlert();
        const std::unique_ptr<QMessageBox> behind = QuitConfirmation::makeAlert();
        bool waitedUnshown = false;
        bool frontWaited = false;
        QTimer::singleShot(0, front.get(), [&] {
            if (!QTest::qWaitForWindowExposed(front.get()))
                return;
            // Runs while the quit question is being asked.
            QTimer::singleShot(0, front.get(), [&] {
                waitedUnshown = Question::isWaiting() && !behind->isVisible();
                Question::withdraw(*behind);
            });
            Question::ask(*behind);
            frontWaited = front->isVisible() && !front->clickedButton();
            front->done(-1);
        });
        QTimer::singleShot(kWaitLimit, front.get(), [&] {
            behind->done(-1);
            front->done(-1);
        });
        Question::ask(*front);

        QVERIFY(waitedUnshown);
        QCOMPARE(behind->clickedButton(), buttonNamed(*behind, QStringLiteral("Cancel")));
        QVERIFY2(!behind->windowHandle(), "the withdrawn question was shown");
        QVERIFY(frontWaited);
        QVERIFY(!Question::isWaiting());
    }

    // Three at once: the second and the third are asked while the first is on the screen,
    // the third while the second waits. Each shows in the order asked, one at a time, though
    // the third's asking waits in the innermost loop.
    void questionsShowInTheOrderAsked()
    {
        const std::unique_ptr<QMessageBox> first = QuitConfirmation::makeAlert();
        const std::unique_ptr<QMessageBox> second = UpdateRequired::makeAlert();
        const std::unique_ptr<QMessageBox> third = QuitConfirmation::makeAlert();
        ShowOrder order;
        order.watch(*first, QStringLiteral("first"), false);
        order.watch(*second, QStringLiteral("second"), true);
        order.watch(*third, QStringLiteral("third"), true);
        QTimer::singleShot(0, first.get(), [&] {
            if (!QTest::qWaitForWindowExposed(first.get()))
                return;
            // Runs while the second is being asked.
            QTimer::singleShot(0, first.get(), [&] {
                // Runs while the third is being asked.
                QTimer::singleShot(0, first.get(), [&] { first->done(0); });
                Question::ask(*third);
            });
            Question::ask(*second);
        });
        QTimer::singleShot(kWaitLimit, first.get(), [&] {
            third->done(-1);
            second->done(-1);
            first->done(-1);
        });
        Question::ask(*first);

        QCOMPARE(order.shown,
                 (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
        QVERIFY2(!order.overlapped, "a question showed while another was on the screen");
        QVERIFY(!Question::isWaiting());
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
