// The "Session complete" window and card, offscreen over a real task question: where it
// appears, what it shows with and without an open question, where its buttons and Escape
// go, and that a new card replaces the old window.

#include "Platform/Desktop/DesktopCompositor.h"
#include "Platform/Desktop/X11WindowHints.h"
#include "Services/InMemoryOutboxStorage.h"
#include "Services/SessionOutbox.h"
#include "Services/TaskOutcomePrompt.h"
#include "UI/Menubar/EndOfPomo/EndOfPomoCardModel.h"
#include "UI/Menubar/EndOfPomo/EndOfPomoPanel.h"
#include "UI/Menubar/EndOfPomo/EndOfPomoPanelPresenter.h"
#include "UI/Menubar/EndOfPomo/EndOfPomoView.h"
#include "UI/QmlTypes/QmlTypes.h"
#include "support/AccessibleTree.h"
#include "support/QuickItems.h"
#include "support/Screenshots.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

using namespace std::chrono_literals;
using ScreenArea = EndOfPomoPanel::ScreenArea;

// The areaUnderPointer table stores these types in its columns, so Qt's meta-type system has to
// know them. The macro belongs at global scope, hence its place before the anonymous namespace.
Q_DECLARE_METATYPE(QList<ScreenArea>)
Q_DECLARE_METATYPE(std::optional<QRect>)

namespace {

// The top edge is at 30, not 0, so the centre is (399, 414). A panel centred over the full 0 to
// 799 height would sit 15 pixels too high and fail the centring check.
const QRect kArea(0, 30, 800, 770);

struct Fixture {
    Fixture()
    {
        EndOfPomoPanelPresenter::Environment environment;
        // Both lambdas read the fixture when called, so a test can take a screen away while the
        // panel is open.
        environment.areaUnderPointer = [this] { return areaUnderPointer; };
        // An empty result stands for a panel that is off every screen. Clearing screenHoldsPanel
        // forces that result whatever the point.
        environment.areaAt = [this](QPoint point) -> std::optional<QRect> {
            if (screenHoldsPanel && kArea.contains(point))
                return kArea;
            return std::nullopt;
        };
        presenter = std::make_unique<EndOfPomoPanelPresenter>(std::move(environment));
    }

    // The callbacks just record and leave the prompt alone, so the question stays open after a
    // click and one test can press several buttons in turn. Without a prompt, view.prompt keeps
    // its default.
    EndOfPomoView view(bool withPrompt = true)
    {
        EndOfPomoView view;
        if (withPrompt)
            view.prompt = &prompt;
        view.onAnswer = [this](TaskOutcome outcome) {
            actions.append(outcome == TaskOutcome::Achieved ? "yes" : "no");
        };
        view.onDismiss = [this] { actions.append(QStringLiteral("dismiss")); };
        return view;
    }

    void ask()
    {
        prompt.ask(SessionOutboxPomoRef::server(QStringLiteral("p1")), QStringLiteral("Write the quarterly report"),
                   std::nullopt);
    }

    // Searches all descendants of the panel's root item by object name, afresh on each call, since
    // show() can replace the panel. A missing panel, root item or name gives null.
    QObject *find(const char *name) const
    {
        EndOfPomoPanel *panel = presenter->panel();
        return panel && panel->rootItem() ? panel->rootItem()->findChild<QObject *>(QLatin1String(name)) : nullptr;
    }

    // False both for an item that does not exist and for one that is hidden, including through a
    // hidden parent. Use find() where the difference matters.
    bool isShown(const char *name) const
    {
        auto *item = qobject_cast<QQuickItem *>(find(name));
        return item && item->isVisible();
    }

    // Invokes clicked by name without a mouse event, so it says nothing about where the button
    // lies or whether it can be hit. An unknown name fails the check, which by default leaves this
    // helper but not the calling test.
    void click(const char *name) const { QVERIFY(QMetaObject::invokeMethod(find(name), "clicked")); }

    SessionOutbox outbox{std::make_shared<InMemoryOutboxStorage>(),
                         [] { return static_cast<PhoenixSocketProtocol *>(nullptr); }, 500, 60s};
    // Built over the outbox, so it must be declared after it. The scheduler discards its callback,
    // so waiting for a window cannot let a timed step alter the question.
    TaskOutcomePrompt prompt{
        outbox, {}, [](std::chrono::milliseconds, std::function<void()>) { return Cancel([] {}); }};
    std::optional<QRect> areaUnderPointer = kArea;
    bool screenHoldsPanel = true;
    QStringList actions;
    // Last in the fixture and so destroyed first: the panel goes while the prompt it shows and the
    // fields its lambdas read are still there.
    std::unique_ptr<EndOfPomoPanelPresenter> presenter;
};

} // namespace

class EndOfPomoPanelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Screenshots::useSoftwareRenderer();
        AccessibleTree::activate();
        // As the application does at start, before any window loads a view.
        QmlTypes::registerAll();
    }

    void areaUnderPointer_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QList<ScreenArea>>("screens");
        QTest::addColumn<std::optional<QRect>>("primary");
        QTest::addColumn<std::optional<QRect>>("expected");

        // Each pair is the whole screen and then its usable part: left loses 30 pixels at the top,
        // right 40 at the bottom.
        const ScreenArea left{QRect(0, 0, 1440, 900), QRect(0, 30, 1440, 870)};
        const ScreenArea right{QRect(1440, 0, 1920, 1080), QRect(1440, 0, 1920, 1040)};
        // x = 2000 falls in the right screen's 1440 to 3359. The primary is the left one, so
        // preferring the primary would fail.
        QTest::newRow("on the second screen") << QPoint(2000, 500) << QList{left, right}
                                              << std::optional(left.available) << std::optional(right.available);
        // y = 10 is inside the screen but above its usable part, which starts at 30. With no
        // primary to fall back on, the match has to be made against the whole screen.
        QTest::newRow("first screen holding it wins")
            << QPoint(10, 10) << QList{left, left} << std::optional<QRect>() << std::optional(left.available);
        // The primary is second in the list, so falling back to the first screen would fail.
        QTest::newRow("off every screen: the primary")
            << QPoint(-5, -5) << QList{left, right} << std::optional(right.available) << std::optional(right.available);
        QTest::newRow("no screens") << QPoint(0, 0) << QList<ScreenArea>{} << std::optional<QRect>()
                                    << std::optional<QRect>();
    }

    void areaUnderPointer()
    {
        QFETCH(QPoint, pointer);
        QFETCH(QList<ScreenArea>, screens);
        QFETCH(std::optional<QRect>, primary);
        QFETCH(std::optional<QRect>, expected);
        QCOMPARE(EndOfPomoPanel::areaUnderPointer(pointer, screens, primary), expected);
    }

    void showsTheQuestionCentredWithoutTakingFocus()
    {
        Fixture f;
        f.ask();
        f.presenter->show(f.view());
        EndOfPomoPanel *panel = f.presenter->panel();
        QVERIFY(panel);
        QVERIFY(f.presenter->isShowing());
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QVERIFY(panel->flags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(panel->flags().testFlag(Qt::FramelessWindowHint));
        // Qt's platform code reads this dynamic property to show a window without activating it.
        QVERIFY(panel->property("_q_showWithoutActivating").toBool());

        QCOMPARE(panel->width(), 300);
        QVERIFY(panel->height() > 100);
        // The width is fixed, so this centre is exact: 300 in 800 leaves 250 on the left, and
        // pixels 250 to 549 have their centre at 399, as 0 to 799 do. The height follows the
        // content, and halving what is left over may round by a pixel, hence the tolerance below.
        QCOMPARE(panel->geometry().center().x(), kArea.center().x());
        QVERIFY(qAbs(panel->geometry().center().y() - kArea.center().y()) <= 1);

        QCOMPARE(f.find("title")->property("text").toString(), QStringLiteral("Session complete"));
        QVERIFY(f.isShown("taskOutcomeCard"));
        // While a question is open its Skip button does the dismissing, so the separate button is
        // hidden.
        QVERIFY(!f.isShown("dismissButton"));
        // The question's card and its buttons stay inside the floating card's border.
        auto *card = panel->rootItem();
        auto *frame = qobject_cast<QQuickItem *>(f.find("taskOutcomeFrame"));
        // An empty string means nothing sticks out; otherwise the text doubles as the failure
        // message. The picture comparison below works the same way.
        QVERIFY2(QuickItems::outsideOf(card, frame, 2).isEmpty(), qPrintable(QuickItems::outsideOf(card, frame, 2)));
        for (const char *name : {"achievedButton", "missedButton", "skipButton"}) {
            const QString outside = QuickItems::outsideOf(frame, qobject_cast<QQuickItem *>(f.find(name)));
            QVERIFY2(outside.isEmpty(), qPrintable(outside));
        }
        const QString picture =
            Screenshots::compareWithReference(*panel, QStringLiteral("end-of-pomo"), QStringLiteral("question"));
        QVERIFY2(picture.isEmpty(), qPrintable(picture));
        // The question's choices are read by their titles.
        QCOMPARE(AccessibleTree::unreached(
                     *panel, {"Session complete", "Did you get it done?", "Yes", "Not this time", "Skip"}),
                 QStringList());

        // Skip arrives through onDismiss, not as an outcome, so the third entry is "dismiss".
        f.click("achievedButton");
        f.click("missedButton");
        f.click("skipButton");
        QCOMPARE(f.actions, (QStringList{"yes", "no", "dismiss"}));
    }

    // Where nothing composites, a clear pixel of the window is black on screen: the card then
    // fills its window, corners included, and gets its round corners back with a compositor.
    void withoutACompositorTheCardFillsItsWindow()
    {
        DesktopCompositor::shared().setOverride(false);
        // The override sits on a shared object. The guard restores it even when a failing check
        // returns early, so later tests do not inherit it.
        const auto restore = qScopeGuard([] { DesktopCompositor::shared().setOverride(std::nullopt); });
        Fixture f;
        f.presenter->show(f.view(false));
        EndOfPomoPanel *panel = f.presenter->panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QCOMPARE(Screenshots::blackCorners(panel->grabWindow()), 0);
        DesktopCompositor::shared().setOverride(true);
        // The open panel has to follow the change without being shown again. Repainting takes
        // turns of the event loop, hence the retry: no black corners before, all four after.
        QTRY_COMPARE(Screenshots::blackCorners(panel->grabWindow()), 4);
    }

    void theQuestionEndingLeavesTheDismissButton()
    {
        Fixture f;
        f.ask();
        f.presenter->show(f.view());
        EndOfPomoPanel *panel = f.presenter->panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        // Taken after the window is exposed, as the baseline for the shrinking checked below.
        const int withQuestion = panel->height();

        // Ends the question on the prompt itself, not through a button, so the open card has to
        // notice. No callback runs, and the window must stay up until it is dismissed.
        f.prompt.skip();
        QVERIFY(!f.isShown("taskOutcomeCard"));
        QVERIFY(f.isShown("dismissButton"));
        QCOMPARE(f.find("dismissButton")->property("text").toString(), QStringLiteral("Dismiss"));
        QCOMPARE(AccessibleTree::find(*panel, QStringLiteral("Dismiss")).role, QAccessible::Button);
        // Columns lay out before the next frame.
        QTRY_VERIFY(panel->height() < withQuestion);
        QVERIFY(f.presenter->isShowing());
        // The word stays inside the border, the padding that takes its click inside the card.
        auto *dismiss = qobject_cast<QQuickItem *>(f.find("dismissButton"));
        QVERIFY(dismiss);
        for (const QString &outside :
             {QuickItems::outsideOf(panel->rootItem(), dismiss),
              QuickItems::outsideOf(panel->rootItem(), dismiss->property("contentItem").value<QQuickItem *>(), 2)})
            QVERIFY2(outside.isEmpty(), qPrintable(outside));
        const QString picture =
            Screenshots::compareWithReference(*panel, QStringLiteral("end-of-pomo"), QStringLiteral("dismiss"));
        QVERIFY2(picture.isEmpty(), qPrintable(picture));
        f.click("dismissButton");
        QCOMPARE(f.actions, QStringList{"dismiss"});
    }

    void withoutAPromptOnlyTitleAndDismiss()
    {
        Fixture f;
        f.presenter->show(f.view(false));
        // Uses find() and not isShown(), because the claim is stronger: without a prompt the
        // question's card does not exist at all, rather than being hidden.
        QVERIFY(!f.find("taskOutcomeCard"));
        QVERIFY(f.isShown("dismissButton"));
        QVERIFY(f.presenter->panel()->model()->showsDismissButton());
    }

    void escapeDismissesOnceTheUserTurnsToIt_data()
    {
        QTest::addColumn<bool>("withQuestion");
        QTest::newRow("question") << true;
        QTest::newRow("dismiss button") << false;
    }

    void escapeDismissesOnceTheUserTurnsToIt()
    {
        QFETCH(bool, withQuestion);
        Fixture f;
        if (withQuestion)
            f.ask();
        // Both rows pass the prompt. In the second it has no question, which is a different case
        // from a view with no prompt.
        f.presenter->show(f.view());
        EndOfPomoPanel *panel = f.presenter->panel();
        // The panel opens without taking focus, so it must be made active before a key press can
        // reach it.
        panel->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(panel));
        QTest::keyClick(panel, Qt::Key_Escape);
        QCOMPARE(f.actions, QStringList{"dismiss"});
    }

    void aNewCardReplacesTheWindowAndCloseRemovesIt()
    {
        Fixture f;
        f.presenter->show(f.view());
        // A QPointer turns null when its object is destroyed, so the old window can be checked
        // safely after it has been replaced.
        QPointer<EndOfPomoPanel> first = f.presenter->panel();
        f.presenter->show(f.view(false));
        QPointer<EndOfPomoPanel> second = f.presenter->panel();
        QVERIFY(second != first);
        // The old window may still exist at this point, but it must already be hidden. Its
        // destruction may need the event loop, so that is awaited below.
        QVERIFY(!first || !first->isVisible());
        QVERIFY(second->isVisible());
        QTRY_VERIFY(!first);

        f.presenter->close();
        QVERIFY(!f.presenter->isShowing());
        // The presenter lets go of the panel at once, even if the window object itself lives a
        // little longer.
        QVERIFY(!f.presenter->panel());
        QTRY_VERIFY(!second);
        // Nothing to close or bring forward: harmless.
        f.presenter->close();
        f.presenter->bringToFront();
    }

    void bringingToFrontCentresAgain()
    {
        Fixture f;
        f.presenter->show(f.view(false));
        EndOfPomoPanel *panel = f.presenter->panel();
        const QRect centred = panel->geometry();
        // (5, 40) still lies in kArea, which starts at y = 30, so areaAt can return it and the
        // panel goes back to where it was.
        panel->setPosition(5, 40);
        f.presenter->bringToFront();
        QCOMPARE(panel->geometry(), centred);

        // Off every screen: under the pointer; without any screen, where it stands.
        f.screenHoldsPanel = false;
        // The centre here is (199, 199), well away from kArea's (399, 414), so centring on the old
        // area cannot pass.
        f.areaUnderPointer = QRect(0, 0, 400, 400);
        f.presenter->bringToFront();
        QCOMPARE(panel->geometry().center(), QRect(0, 0, 400, 400).center());
        // Now neither lookup gives an area. The panel must keep its position and stay visible
        // rather than be moved or hidden.
        f.areaUnderPointer.reset();
        panel->setPosition(7, 9);
        f.presenter->bringToFront();
        QCOMPARE(panel->position(), QPoint(7, 9));
        QVERIFY(panel->isVisible());
    }

    void withoutAScreenTheWindowIsKeptHidden()
    {
        Fixture f;
        f.areaUnderPointer.reset();
        f.presenter->show(f.view());
        QVERIFY(f.presenter->panel());
        // isShowing() reports a visible window, not the mere existence of a panel, so the two can
        // disagree as they do here.
        QVERIFY(!f.presenter->isShowing());
    }

    void isOnEveryWorkspaceWhereTheDisplayIsX11()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("Workspaces are an X11 hint; this run has no X11 display.");
        Fixture f;
        f.presenter->show(f.view(false));
        // The hint is read back from the window on the display, so the window has to be up first.
        QVERIFY(QTest::qWaitForWindowExposed(f.presenter->panel()));
        QCOMPARE(X11WindowHints::desktop(*f.presenter->panel()), std::optional<quint32>(X11WindowHints::kAllDesktops));
    }
};

QTEST_MAIN(EndOfPomoPanelTest)
#include "tst_EndOfPomoPanel.moc"
