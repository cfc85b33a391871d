// A question among the application's floating panels, under a real window manager: the
// "Session complete" card, the video panel and the dropdown stay above other windows, and
// the question must not open under one of them, nor fall under one shown or raised while it
// waits for its answer.

#include "UI/Menubar/EndOfPomo/EndOfPomoPanel.h"
#include "UI/Menubar/EndOfPomo/EndOfPomoPanelPresenter.h"
#include "UI/Menubar/EndOfPomo/EndOfPomoView.h"
#include "UI/Menubar/Panel/MenubarPanel.h"
#include "UI/Menubar/ViewModel/QuitConfirmation.h"
#include "UI/PiP/PiPPanel.h"
#include "UI/PiP/PiPPresenter.h"
#include "UI/QmlTypes/QmlTypes.h"
#include "UI/Windows/Question.h"

#include "support/Screenshots.h"
#include "support/VideoSessionFixture.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"
#include "support/WindowManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

const char *const kDropdownRoot = R"(
import QtQuick
Rectangle { implicitWidth: 300; implicitHeight: 200; color: "#0D9488" }
)";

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

} // namespace

Q_DECLARE_METATYPE(Step)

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
};

QTEST_MAIN(TestQuestionDesktop)
#include "tst_QuestionDesktop.moc"
