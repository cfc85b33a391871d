// A question among the application's floating panels, under a real window manager: the
// "Session complete" card, the video panel and the dropdown stay above other windows, and
// the question must not open under one of them, nor fall under one shown or raised while it
// waits for its answer. And the keys a user types, through the X server: a question that
// opens by itself while they type into another of the application's windows, another
// program's or none, or while another question waits, answers none of them.

#include "UI/Menubar/EndOfPomo/EndOfPomoPanel.h"
#include "UI/Menubar/EndOfPomo/EndOfPomoPanelPresenter.h"
#include "UI/Menubar/EndOfPomo/EndOfPomoView.h"
#include "UI/Menubar/Panel/MenubarPanel.h"
#include "UI/Menubar/ViewModel/QuitConfirmation.h"
#include "UI/PiP/PiPPanel.h"
#include "UI/PiP/PiPPresenter.h"
#include "UI/QmlTypes/QmlTypes.h"
#include "UI/Windows/Question.h"
#include "Updates/UpdateRequired.h"

#include "support/Screenshots.h"
#include "support/TestBuild.h"
#include "support/VideoSessionFixture.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"
#include "support/WindowManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace {

const char *const kDropdownRoot = R"(
import QtQuick
Rectangle { implicitWidth: 300; implicitHeight: 200; color: "#0D9488" }
)";

// A window of the application the user types into, as into the dropdown's task field.
const char *const kTypingRoot = R"(
import QtQuick
Rectangle {
    implicitWidth: 300; implicitHeight: 60; color: "white"
    property alias text: field.text
    TextInput { id: field; objectName: "field"; anchors.fill: parent; focus: true }
}
)";

// Where the keyboard is as a question opens.
enum class Keyboard {
    // In no window: the user clicked the desktop.
    Nowhere,
    // In a window of the application, as in the dropdown's task field.
    OurWindow,
    // In such a window, which is hidden for the question, as the dropdown is.
    OurWindowHiddenForIt,
    // In another program's window, as the web window's program or any other application.
    AnotherProgram,
};

// Another program's window with a text field (prog_typingWindow), a client of the display
// apart from this process.
class TypingProgram {
public:
    TypingProgram() = default;
    TypingProgram(const TypingProgram &) = delete;
    TypingProgram &operator=(const TypingProgram &) = delete;

    ~TypingProgram()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(int(kWaitLimit.count())))
            m_process.kill();
    }

    // Starts it and waits until its window has the keyboard.
    bool start()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(TestBuild::helperProgram(QStringLiteral("prog_typingWindow")));
        return waitUntil([this] {
            read();
            return m_window != 0 && WindowManager::inputFocus() == m_window;
        });
    }

    // Waits until its field holds `text`.
    bool holds(const QString &text)
    {
        return waitUntil([this, &text] {
            read();
            return m_text == text;
        });
    }

    const QString &text()
    {
        read();
        return m_text;
    }

private:
    void read()
    {
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
            if (line.startsWith(QStringLiteral("window ")))
                m_window = line.mid(7).toULongLong();
            else if (line.startsWith(QStringLiteral("text ")))
                m_text = line.mid(5);
        }
    }

    QProcess m_process;
    quintptr m_window = 0;
    QString m_text;
};

// The floating panels a question may meet, each made when first shown.
struct Panels {
    void showCard()
    {
        card.show(EndOfPomoView{{}, {}, [] {}});
        shown.append(card.panel());
    }

    void bringCardToFront() { card.bringToFront(); }

    void showVideo()
    {
        if (!videoPanel) {
            videoPresenter = std::make_unique<PiPPresenter>(video.session, [] { return std::optional<QString>(); });
            videoPanel = std::make_unique<PiPPanel>(*videoPresenter);
        }
        videoPanel->orderFront();
        shown.append(videoPanel.get());
    }

    void openDropdown()
    {
        if (!dropdown) {
            component.setData(kDropdownRoot, QUrl::fromLocalFile(QStringLiteral("/placeholder/Root.qml")));
            MenubarPanel::Environment environment;
            environment.scheduler = clock.scheduler();
            dropdown = std::make_unique<MenubarPanel>(component, QVariantMap{}, std::move(environment));
        }
        dropdown->orderFront();
        shown.append(dropdown.get());
    }

    EndOfPomoPanelPresenter card;
    VideoSessionFixture video;
    std::unique_ptr<PiPPresenter> videoPresenter;
    std::unique_ptr<PiPPanel> videoPanel;
    VirtualClock clock;
    QQmlEngine engine;
    QQmlComponent component{&engine};
    std::unique_ptr<MenubarPanel> dropdown;
    QList<QWindow *> shown;
};

using Step = std::function<void(Panels &)>;

// How the window manager stacks `window`, bottom first; -1 where it does not manage it.
qsizetype stackIndex(const QList<quintptr> &stack, const QWindow *window)
{
    return window ? stack.indexOf(quintptr(window->winId())) : -1;
}

// Waits until every window is on the screen and managed by the window manager.
bool managed(const QList<QWindow *> &windows)
{
    return waitUntil([&] {
        const QList<quintptr> stack = WindowManager::stacking();
        return std::all_of(windows.cbegin(), windows.cend(), [&](const QWindow *window) {
            return window->isExposed() && stackIndex(stack, window) >= 0;
        });
    });
}

// Keys as the user types them: through the X server's test extension, to the window that
// has the keyboard. `arguments` are xdotool's ("type", "New"; "key", "Return").
bool typeKeys(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Waits until `window` has the keyboard, for the X server and for Qt.
bool hasKeyboard(const QWindow *window)
{
    return window && waitUntil([window] {
               return WindowManager::inputFocus() == quintptr(window->winId())
                   && QGuiApplication::focusWindow() == window;
           });
}

// Types `keys` into the question `box`, which has the keyboard, and then Tab; true once Tab
// has moved the keyboard to a button of `box` or the keys answered it. The keys typed before
// Tab have been taken by then: X delivers them in order, and Qt takes them in order.
bool typeThenTab(QMessageBox &box, const QStringList &keys)
{
    const QWidget *before = QApplication::focusWidget();
    return typeKeys(QStringList{QStringLiteral("key")} + keys + QStringList{QStringLiteral("Tab")})
        && waitUntil([&box, before] {
               const QWidget *focus = QApplication::focusWidget();
               return !box.isVisible()
                   || (focus != before && box.buttons().contains(qobject_cast<const QAbstractButton *>(focus)));
           });
}

QString answerOf(const QMessageBox &box)
{
    return box.clickedButton() ? box.clickedButton()->text() : QString();
}

// Runs `step` once, in the event loop that is running when `widget` has been shown.
class WhenShown : public QObject {
public:
    WhenShown(QWidget &widget, std::function<void()> step)
        : m_step(std::move(step))
    {
        widget.installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && m_step) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, std::exchange(m_step, {}));
        }
        return false;
    }

private:
    std::function<void()> m_step;
};

} // namespace

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Question::Opening)
Q_DECLARE_METATYPE(Keyboard)

class TestQuestionDesktop : public QObject {
    Q_OBJECT

    WindowManager m_windowManager;

private slots:
    void initTestCase()
    {
        Screenshots::useSoftwareRenderer();
        QmlTypes::registerAll();
        if (!m_windowManager.start()) {
            if (!m_windowManager.skipReason().isEmpty())
                QSKIP(qPrintable(m_windowManager.skipReason()));
            QFAIL(qPrintable(m_windowManager.failure()));
        }
    }

    void staysAboveTheFloatingPanels_data()
    {
        QTest::addColumn<Step>("before");
        QTest::addColumn<Step>("meanwhile");
        const Step nothing = [](Panels &) {};
        const Step showCard = [](Panels &panels) { panels.showCard(); };
        QTest::newRow("card showing when asked") << showCard << nothing;
        QTest::newRow("card shown while asking") << nothing << showCard;
        QTest::newRow("card brought to front while asking")
            << showCard << Step([](Panels &panels) { panels.bringCardToFront(); });
        QTest::newRow("video panel and card showing when asked") << Step([](Panels &panels) {
            panels.showVideo();
            panels.showCard();
        }) << nothing;
        QTest::newRow("video panel shown while asking") << showCard << Step([](Panels &panels) { panels.showVideo(); });
        QTest::newRow("dropdown opened while asking") << nothing << Step([](Panels &panels) { panels.openDropdown(); });
    }

    void staysAboveTheFloatingPanels()
    {
        QFETCH(Step, before);
        QFETCH(Step, meanwhile);
        Panels panels;
        before(panels);
        QVERIFY(managed(panels.shown));

        const std::unique_ptr<QMessageBox> question = QuitConfirmation::makeAlert();
        QString failure;
        QTimer::singleShot(0, question.get(), [&] {
            QWindow *asking = question->windowHandle();
            // Every window on the screen and the keyboard with the question, the window
            // manager done with all that was asked of it. A panel that takes activation
            // asks for it once it is mapped, and the window manager raises it then; Qt hands
            // the activation of a window the question blocks back to the question.
            const auto settled = [&] {
                return managed(panels.shown + QList<QWindow *>{asking}) && WindowManager::sync()
                    && waitUntil([&] { return WindowManager::inputFocus() == quintptr(asking->winId()); })
                    && WindowManager::sync();
            };
            const bool asked = settled();
            meanwhile(panels);
            if (!asked || !settled()) {
                failure = QStringLiteral("the windows did not settle");
            } else {
                const QList<quintptr> stack = WindowManager::stacking();
                QStringList order;
                for (const quintptr window : stack)
                    order.append(window == asking->winId() ? QStringLiteral("question") : QString::number(window, 16));
                for (const QWindow *panel : std::as_const(panels.shown)) {
                    if (stackIndex(stack, panel) > stackIndex(stack, asking))
                        failure = QStringLiteral("the panel %1 is above the question: %2 (bottom first)")
                                      .arg(panel->winId(), 0, 16)
                                      .arg(order.join(QStringLiteral(", ")));
                }
            }
            question->reject();
        });
        Question::ask(*question);

        QVERIFY(!panels.shown.isEmpty());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // "Update required" opens as the channel's refusal opens it, while the user types a label
    // into another window: of ours (the dropdown, hidden for the question first, or one that
    // stays), another program's, whose keys the window manager hands to the new question, or
    // none. The rest of the label, Return, Enter and Escape press nothing, the question stays
    // until the user picks a button, and what was typed before stays where it was typed. A
    // question the user asked for in the window with the keyboard (Quit typed in the dropdown)
    // answers the keys as ever.
    void keysTypedForAnotherWindowAnswerNothing_data()
    {
        QTest::addColumn<Keyboard>("keyboard");
        QTest::addColumn<Question::Opening>("opening");
        QTest::newRow("typing into a window of ours that stays") << Keyboard::OurWindow << Question::Opening::ByItself;
        QTest::newRow("typing into a window of ours hidden for the question")
            << Keyboard::OurWindowHiddenForIt << Question::Opening::ByItself;
        QTest::newRow("typing into another program's window")
            << Keyboard::AnotherProgram << Question::Opening::ByItself;
        QTest::newRow("the keyboard in no window") << Keyboard::Nowhere << Question::Opening::ByItself;
        QTest::newRow("asked for in the window with the keyboard")
            << Keyboard::OurWindow << Question::Opening::Requested;
    }

    void keysTypedForAnotherWindowAnswerNothing()
    {
        QFETCH(Keyboard, keyboard);
        QFETCH(Question::Opening, opening);
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs xdotool to type (scripts/install-deps.sh installs it)");

        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(kTypingRoot, QUrl::fromLocalFile(QStringLiteral("/placeholder/Typing.qml")));
        QQuickWindow window;
        const std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY(root);
        TypingProgram other;
        const bool ours = keyboard == Keyboard::OurWindow || keyboard == Keyboard::OurWindowHiddenForIt;
        if (ours) {
            root->setParentItem(window.contentItem());
            window.resize(int(root->implicitWidth()), int(root->implicitHeight()));
            window.show();
            window.requestActivate();
            QVERIFY(hasKeyboard(&window));
            root->findChild<QQuickItem *>(QStringLiteral("field"))->forceActiveFocus();
            QVERIFY(typeKeys({QStringLiteral("type"), QStringLiteral("New")}));
            QVERIFY(waitUntil([&root] { return root->property("text").toString() == QStringLiteral("New"); }));
        } else if (keyboard == Keyboard::AnotherProgram) {
            QVERIFY2(other.start(), "the other program's window did not take the keyboard");
            QVERIFY(typeKeys({QStringLiteral("type"), QStringLiteral("New")}));
            QVERIFY(other.holds(QStringLiteral("New")));
        }
        if (!ours)
            QVERIFY(waitUntil([] { return QGuiApplication::focusWindow() == nullptr; }));

        const std::unique_ptr<QMessageBox> question = UpdateRequired::makeAlert();
        QString failure;
        QString pressed;
        bool open = false;
        QTimer::singleShot(0, question.get(), [&] {
            if (!hasKeyboard(question->windowHandle()))
                failure = QStringLiteral("the question did not take the keyboard");
            else if (!typeThenTab(*question,
                                  {QStringLiteral("space"), QStringLiteral("l"), QStringLiteral("a"),
                                   QStringLiteral("Return"), QStringLiteral("KP_Enter"), QStringLiteral("Escape")}))
                failure = QStringLiteral("the keys were not taken");
            pressed = answerOf(*question);
            open = question->isVisible();
            question->done(-1);
        });
        QTimer::singleShot(kWaitLimit * 2, question.get(), [&question] { question->done(-1); });
        if (keyboard == Keyboard::OurWindowHiddenForIt)
            window.hide();
        Question::ask(*question, opening);

        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        if (opening == Question::Opening::Requested) {
            // The space pressed the button with the keyboard.
            QCOMPARE(pressed, UpdateRequired::installButton());
            return;
        }
        QVERIFY2(pressed.isEmpty(), qPrintable(QStringLiteral("the typing pressed %1").arg(pressed)));
        QVERIFY(open);
        if (ours)
            QCOMPARE(root->property("text").toString(), QStringLiteral("New"));
        if (keyboard == Keyboard::AnotherProgram)
            QCOMPARE(other.text(), QStringLiteral("New"));
    }

    // The quit question waits, with the keyboard, when "Update required" is asked: the quit
    // question stays in front with the keyboard (also brought forward), and the user answers
    // it with Escape. Only then does "Update required" show, with the keyboard, and the keys
    // that follow, meant for the quit question, press nothing there until a button is picked.
    void aWaitingQuestionStaysInFrontOfANewerOne()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs xdotool to type (scripts/install-deps.sh installs it)");
        QVERIFY(waitUntil([] { return QGuiApplication::focusWindow() == nullptr; }));
        const std::unique_ptr<QMessageBox> quit = QuitConfirmation::makeAlert();
        const std::unique_ptr<QMessageBox> update = UpdateRequired::makeAlert();
        QString failure;
        const auto fail = [&failure](const QString &why) {
            if (failure.isEmpty())
                failure = why;
        };
        bool keptInFront = false;
        bool keptInFrontBroughtForward = false;
        bool shownOnceQuitWasAnswered = false;
        bool updateTookTheKeyboard = false;
        QString pressedOnUpdate;
        bool updateOpen = false;

        WhenShown updateShown(*update, [&] {
            shownOnceQuitWasAnswered = !quit->isVisible() && quit->clickedButton();
            updateTookTheKeyboard = hasKeyboard(update->windowHandle());
            if (!updateTookTheKeyboard
                || !typeThenTab(*update,
                                {QStringLiteral("Return"), QStringLiteral("space"), QStringLiteral("KP_Enter")}))
                fail(QStringLiteral("the keys were not taken by \"Update required\""));
            pressedOnUpdate = answerOf(*update);
            updateOpen = update->isVisible();
            update->done(-1);
        });
        QTimer::singleShot(0, quit.get(), [&] {
            if (!hasKeyboard(quit->windowHandle())) {
                fail(QStringLiteral("the quit question did not take the keyboard"));
                quit->done(-1);
                return;
            }
            // Runs while "Update required" is being asked.
            QTimer::singleShot(0, quit.get(), [&] {
                keptInFront = WindowManager::sync() && !update->isVisible() && hasKeyboard(quit->windowHandle());
                keptInFrontBroughtForward = Question::bringForward() && WindowManager::sync() && !update->isVisible()
                    && hasKeyboard(quit->windowHandle());
                if (!typeKeys({QStringLiteral("key"), QStringLiteral("Escape")}))
                    fail(QStringLiteral("xdotool did not type"));
            });
            Question::ask(*update);
        });
        QTimer::singleShot(kWaitLimit * 3, quit.get(), [&] {
            update->done(-1);
            quit->done(-1);
        });
        Question::ask(*quit);

        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(keptInFront);
        QVERIFY(keptInFrontBroughtForward);
        QCOMPARE(answerOf(*quit), QStringLiteral("Cancel"));
        QVERIFY(shownOnceQuitWasAnswered);
        QVERIFY(updateTookTheKeyboard);
        QVERIFY2(pressedOnUpdate.isEmpty(), qPrintable(QStringLiteral("the keys pressed %1").arg(pressedOnUpdate)));
        QVERIFY(updateOpen);
    }
};

QTEST_MAIN(TestQuestionDesktop)
#include "tst_QuestionDesktop.moc"
