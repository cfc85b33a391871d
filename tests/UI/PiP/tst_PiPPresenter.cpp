// The picture-in-picture presenter over a fake panel that records what it is told, in
// bottom-up coordinates on one 1440 x 875 visible area: showing and hiding, the deferred
// and animated layouts, dragging and snapping, and screens that change or vanish.

#include "Settings/UserDefaults.h"
#include "UI/PiP/PiPPresenter.h"
#include "Video/Session/VideoSession.h"

#include "support/FakePiPPanel.h"
#include "support/FakeVideoEngine.h"
#include "support/VirtualClock.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

using FakePanel = FakePiPPanel;

// Wires a presenter to a real session with a fake engine and a fake panel. Member order matters:
// the session is built from the defaults, engine and clock above it, and the presenter comes last,
// so it is destroyed first, while the session and the members its closures use still exist.
struct Harness {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.ini"))};
    VirtualClock clock;
    std::shared_ptr<FakeVideoEngine> engine = std::make_shared<FakeVideoEngine>();
    VideoSession video{defaults, [engine = engine] { return engine; }, clock.scheduler()};
    // Tests set this before calling drag(); the presenter reads it through the environment's
    // closure, in bottom-up coordinates.
    QPointF pointer;
    int panelsMade = 0;
    int memoryReleases = 0;
    // A borrowed pointer: the presenter owns the panel. Once the presenter drops it this dangles
    // until the next panel is made, so tests read it only while a panel exists.
    FakePanel *panel = nullptr;
    std::unique_ptr<PiPPresenter> presenter;

    // The closures capture this, so a harness must stay at one address for the presenter's whole
    // life.
    Harness()
    {
        PiPPresenter::Environment environment;
        // Counting here is what lets tests tell a reused panel from a new one.
        environment.makePanel = [this](PiPPresenter &) -> std::unique_ptr<PiPPanelHosting> {
            ++panelsMade;
            auto made = std::make_unique<FakePanel>();
            panel = made.get();
            return made;
        };
        environment.pointer = [this] { return pointer; };
        environment.releaseMemory = [this] { ++memoryReleases; };
        presenter = std::make_unique<PiPPresenter>(
            video, [] { return std::optional<QString>(); }, environment);
    }

    // Lets the deferred steps run.
    static void nextTurn() { QCoreApplication::processEvents(); }
};

} // namespace

class PiPPresenterTest : public QObject {
    Q_OBJECT

private slots:
    // The event turn before the count would bring out a panel made in a deferred step, not just
    // one made in the constructor.
    void startsExpandedAtTheBottomRightWithoutAPanel()
    {
        Harness h;
        QCOMPARE(h.presenter->mode(), PiPPresenter::Mode::Expanded);
        QCOMPARE(h.presenter->corner(), PiPCorner::BottomRight);
        Harness::nextTurn();
        QCOMPARE(h.panelsMade, 0);
    }

    void theSessionShowsThePanelThroughItsClosure()
    {
        Harness h;
        // Building the presenter is enough to install the closure on the session; the test
        // installs nothing itself.
        QVERIFY(h.video.onPiPChange);
        h.video.onPiPChange(true);
        QCOMPARE(h.panelsMade, 1);
        QVERIFY(h.panel->shown);
        // Laid out at once and again on a later turn, never animated.
        QCOMPARE(h.panel->layouts.size(), 1);
        // The corner frame for a 168 x 128 panel: x = 1440 - 12 - 168 = 1260, y = 12.
        QCOMPARE(h.panel->currentFrame, QRectF(1260, 12, 168, 128));
        Harness::nextTurn();
        QCOMPARE(h.panel->layouts.size(), 2);
        QVERIFY(!h.panel->layouts.last().animated);

        // A presenter gone before its deferred step: the step does nothing.
        h.video.onPiPChange(true);
        // The show just above has left a layout waiting for the next turn, and the session keeps
        // its closure. Neither the waiting step nor the later call with false may touch the
        // destroyed presenter.
        h.presenter.reset();
        Harness::nextTurn();
        h.video.onPiPChange(false);
    }

    // A mode can be set before a panel exists. The hide puts it back to Expanded, and neither call
    // makes a panel, even after a turn.
    void aHideWithoutAPanelOnlyResetsTheMode()
    {
        Harness h;
        h.presenter->set(PiPPresenter::Mode::Collapsed);
        h.presenter->pipDidChange(false);
        QCOMPARE(h.presenter->mode(), PiPPresenter::Mode::Expanded);
        Harness::nextTurn();
        QCOMPARE(h.panelsMade, 0);
    }

    // Once a call is over, what showed it goes: a panel still hidden on the turn after its
    // hide is dropped and freed memory is handed back; the next show makes a new panel, in
    // the corner the last one was left in.
    void aPanelStillHiddenAfterItsTurnGoesAndTheNextShowMakesANewOne()
    {
        Harness h;
        h.presenter->pipDidChange(true);
        h.pointer = {1300, 100};
        h.presenter->drag();
        h.pointer = {100, 800};
        h.presenter->drag();
        // The pointer moved by (-1200, 700), taking the frame from (1260, 12) to (60, 712). Its
        // centre (144, 776) is left of 720 and above 437.5, hence the top left.
        h.presenter->endDrag();
        Harness::nextTurn();

        h.presenter->pipDidChange(false);
        // The hide itself keeps the panel; dropping it waits for a later turn, so a show arriving
        // first can still use it.
        QVERIFY(h.presenter->panel());
        QTRY_VERIFY(!h.presenter->panel());
        // Waited for separately, so the release may come after the panel has gone.
        QTRY_COMPARE(h.memoryReleases, 1);
        // A drag's end from the panel that went changes nothing.
        h.presenter->endDrag();
        QCOMPARE(h.presenter->corner(), PiPCorner::TopLeft);

        h.presenter->pipDidChange(true);
        QCOMPARE(h.panelsMade, 2);
        QVERIFY(h.panel->shown);
        // At the top left y = 875 - 12 - 128 = 735: the corner belongs to the presenter and
        // outlives the panel.
        QCOMPARE(h.panel->currentFrame, QRectF(12, 735, 168, 128));
        Harness::nextTurn();
        // The new panel stays shown through the turn, so nothing is dropped and no second release
        // happens.
        QCOMPARE(h.memoryReleases, 1);
    }

    void showHideShowKeepsThePanelAndCornerAndStartsExpanded()
    {
        Harness h;
        h.presenter->pipDidChange(true);
        FakePanel *first = h.panel;
        // Dragged to the top left.
        h.pointer = {1300, 100};
        h.presenter->drag();
        h.pointer = {100, 800};
        h.presenter->drag();
        h.presenter->endDrag();
        QCOMPARE(h.presenter->corner(), PiPCorner::TopLeft);
        h.presenter->set(PiPPresenter::Mode::Hidden);
        Harness::nextTurn();

        // No event turn runs between this hide and the next show, so the deferred drop finds the
        // panel shown again. A turn here would destroy it and leave the saved pointer dangling.
        h.presenter->pipDidChange(false);
        QVERIFY(!first->shown);
        QCOMPARE(h.presenter->mode(), PiPPresenter::Mode::Expanded);
        h.presenter->pipDidChange(true);
        QCOMPARE(h.panelsMade, 1);
        QCOMPARE(h.panel, first);
        QVERIFY(first->shown);
        // Brought to the front once for each of the two shows.
        QCOMPARE(first->frontCount, 2);
        QCOMPARE(h.presenter->corner(), PiPCorner::TopLeft);
        QCOMPARE(first->currentFrame, QRectF(12, 735, 168, 128));
    }

    void aTileArrivingWhileShownResizesInPlaceAndKeepsTheMode()
    {
        Harness h;
        h.presenter->pipDidChange(true);
        h.presenter->set(PiPPresenter::Mode::Collapsed);
        // Runs both the show's second layout and the mode change's glide, so the count taken next
        // starts from a settled panel.
        Harness::nextTurn();
        const qsizetype before = h.panel->layouts.size();

        h.panel->fitting = {56, 152};
        // A repeated show is taken as new content: it lays out at once in the current mode,
        // without coming to the front again or returning to Expanded.
        h.presenter->pipDidChange(true);
        QCOMPARE(h.presenter->mode(), PiPPresenter::Mode::Collapsed);
        QCOMPARE(h.panel->frontCount, 1);
        QCOMPARE(h.panel->layouts.size(), before + 1);
        // The right margin is kept as the width changes: 1440 - 12 - 56 = 1372.
        QCOMPARE(h.panel->layouts.last().frame, QRectF(1372, 12, 56, 152));
        QVERIFY(!h.panel->layouts.last().animated);
    }

    void aModeChangeRedrawsAtOnceAndGlidesOnALaterTurn_data()
    {
        QTest::addColumn<PiPPresenter::Mode>("mode");
        QTest::addColumn<QRectF>("frame");
        // The tab's frame ignores the content size of 56 x 122 the test sets, while the collapsed
        // frame takes it.
        QTest::newRow("hidden") << PiPPresenter::Mode::Hidden << QRectF(1414, 12, 26, 92);
        QTest::newRow("collapsed") << PiPPresenter::Mode::Collapsed << QRectF(1372, 12, 56, 122);
    }

    void aModeChangeRedrawsAtOnceAndGlidesOnALaterTurn()
    {
        QFETCH(PiPPresenter::Mode, mode);
        QFETCH(QRectF, frame);
        Harness h;
        h.presenter->pipDidChange(true);
        // Without this turn the show's own second layout would be added to the count below.
        Harness::nextTurn();
        const qsizetype before = h.panel->layouts.size();
        QSignalSpy modeChanged(h.presenter.get(), &PiPPresenter::modeChanged);

        h.presenter->set(mode);
        QCOMPARE(h.presenter->mode(), mode);
        QCOMPARE(modeChanged.size(), 1);
        // The content changes its size as it redraws; the panel waits for the glide.
        h.panel->fitting = {56, 122};
        // While a glide is pending a size change adds no layout of its own. The glide reads the
        // fitting size when it runs, so one animated layout covers both the mode and the new size.
        h.presenter->contentSizeDidChange();
        QCOMPARE(h.panel->layouts.size(), before);

        Harness::nextTurn();
        QCOMPARE(h.panel->layouts.size(), before + 1);
        QCOMPARE(h.panel->layouts.last().frame, frame);
        QVERIFY(h.panel->layouts.last().animated);
    }

    void contentGrowingBetweenLayoutsFollowsInItsCorner()
    {
        Harness h;
        h.presenter->pipDidChange(true);
        h.presenter->set(PiPPresenter::Mode::Collapsed);
        // The glide has to run first, because a size change during a pending glide is left to it.
        Harness::nextTurn();
        h.panel->fitting = {56, 150};
        h.presenter->contentSizeDidChange();
        // The lower edge stays at y = 12 and the extra height goes upwards, since the corner is at
        // the bottom.
        QCOMPARE(h.panel->layouts.last().frame, QRectF(1372, 12, 56, 150));
        QVERIFY(!h.panel->layouts.last().animated);

        // Not while hidden: the tab keeps its size whatever the content's.
        h.presenter->set(PiPPresenter::Mode::Hidden);
        Harness::nextTurn();
        const qsizetype before = h.panel->layouts.size();
        h.presenter->contentSizeDidChange();
        QCOMPARE(h.panel->layouts.size(), before);
    }

    // The first event only records where the pointer and the panel are. Later ones place the panel
    // by the pointer's total movement since then, so small errors can't add up from event to
    // event.
    void aDragFollowsThePointerFromItsSecondEventAndSnaps()
    {
        Harness h;
        h.presenter->pipDidChange(true);
        Harness::nextTurn();
        const QRectF start = h.panel->currentFrame;

        h.pointer = {1300, 60};
        h.presenter->drag();
        QCOMPARE(h.panel->currentFrame, start);
        QVERIFY(h.presenter->isDragging());
        h.pointer = {1000, 500};
        h.presenter->drag();
        QCOMPARE(h.panel->currentFrame.topLeft(), start.topLeft() + QPointF(-300, 440));
        h.pointer = {400, 520};
        h.presenter->drag();
        // Measured from the first event at (1300, 60), not from the previous one: 400 - 1300 =
        // -900 and 520 - 60 = 460.
        QCOMPARE(h.panel->currentFrame.topLeft(), start.topLeft() + QPointF(-900, 460));

        // Centre (444, 536): the upper-left quadrant.
        h.presenter->endDrag();
        QVERIFY(!h.presenter->isDragging());
        QCOMPARE(h.presenter->corner(), PiPCorner::TopLeft);
        QCOMPARE(h.panel->layouts.last().frame, QRectF(12, 735, 168, 128));
        QVERIFY(h.panel->layouts.last().animated);

        // The next gesture starts afresh.
        h.pointer = {50, 800};
        h.presenter->drag();
        // The first event of a new gesture records a fresh start and moves nothing. With the old
        // start kept, the panel would jump to (1260 - 1250, 12 + 740) = (10, 752).
        QCOMPARE(h.panel->currentFrame, QRectF(12, 735, 168, 128));
    }

    void aDraggedTabComesBackExpandedInTheNewCorner()
    {
        Harness h;
        h.presenter->pipDidChange(true);
        h.presenter->set(PiPPresenter::Mode::Hidden);
        Harness::nextTurn();
        QCOMPARE(h.panel->currentFrame, QRectF(1414, 12, 26, 92));

        h.pointer = {1420, 50};
        h.presenter->drag();
        h.pointer = {1420, 800};
        h.presenter->drag();
        // The tab was moved up by 750 to (1414, 762), so its centre (1427, 808) is in the upper
        // right. Ending the drag changes mode and corner and lays out straight away, with no event
        // turn needed.
        h.presenter->endDrag();
        QCOMPARE(h.presenter->mode(), PiPPresenter::Mode::Expanded);
        QCOMPARE(h.presenter->corner(), PiPCorner::TopRight);
        // The size is the content's 168 x 128 again, not the tab's.
        QCOMPARE(h.panel->layouts.last().frame, QRectF(1260, 735, 168, 128));
        QVERIFY(h.panel->layouts.last().animated);
    }

    // Covers both ways a drag can lack something to act on: no panel from the start, and a screen
    // that vanishes in mid-drag. The gesture must still finish, or isDragging() would stay true.
    void withoutAPanelOrAScreenADragOnlyEnds()
    {
        Harness h;
        h.presenter->drag();
        h.presenter->endDrag();
        QCOMPARE(h.panelsMade, 0);

        h.presenter->pipDidChange(true);
        h.presenter->set(PiPPresenter::Mode::Hidden);
        Harness::nextTurn();
        const qsizetype before = h.panel->layouts.size();
        h.pointer = {1420, 50};
        h.presenter->drag();
        h.pointer = {100, 800};
        h.presenter->drag();
        h.panel->visible.reset();
        // With a screen this would snap to the top left and expand the tab. Without a visible area
        // there are no quadrants to choose from, so corner and mode stay as they were.
        h.presenter->endDrag();
        QVERIFY(!h.presenter->isDragging());
        QCOMPARE(h.presenter->corner(), PiPCorner::BottomRight);
        QCOMPARE(h.presenter->mode(), PiPPresenter::Mode::Hidden);
        // Moves during a drag change the fake's current frame but are not recorded as layouts, so
        // the count is unchanged.
        QCOMPARE(h.panel->layouts.size(), before);
    }

    void screenChangesLayOutAgainWithoutAnimation()
    {
        Harness h;
        h.presenter->pipDidChange(true);
        Harness::nextTurn();
        const qsizetype before = h.panel->layouts.size();

        h.panel->visible = QRectF(0, 40, 1920, 1040);
        h.presenter->screensDidChange();
        // The change only schedules a layout; the visible area is used on the next turn.
        QCOMPARE(h.panel->layouts.size(), before);
        Harness::nextTurn();
        QCOMPARE(h.panel->layouts.size(), before + 1);
        // The corner is kept on the new area: x = 1920 - 12 - 168 = 1740 and y = 40 + 12 = 52.
        QCOMPARE(h.panel->layouts.last().frame, QRectF(1740, 52, 168, 128));
        QVERIFY(!h.panel->layouts.last().animated);

        // No screen at all: nothing to lay out on.
        h.panel->visible.reset();
        h.presenter->screensDidChange();
        Harness::nextTurn();
        QCOMPARE(h.panel->layouts.size(), before + 1);
    }
};

// Gives a core application without a GUI: deferred steps need an event loop to run, while the fake
// panel needs no window.
QTEST_GUILESS_MAIN(PiPPresenterTest)
#include "tst_PiPPresenter.moc"
