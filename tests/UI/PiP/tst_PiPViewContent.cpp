// What the picture-in-picture view shows and does, without QML: the camera button over a
// real video session, the chevrons and the tab per corner and tile count, the pill's
// once-a-second reading, and the tile model's rows and track objects.

#include "UI/PiP/PiPPresenter.h"
#include "UI/PiP/PiPViewContent.h"

#include "support/FakePiPPanel.h"
#include "support/VideoSessionFixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

// Drives the view content over a real session and presenter, while the engine, the clock, the
// pointer and the panel stay in the test's hands. A test changes the session, the presenter or the
// hover state, lets pending work run through the clock or drain(), and then reads the content's
// properties or its tile model. Checks made before that step see the state in between, which some
// tests do on purpose.
Q_DECLARE_METATYPE(PiPCorner)

namespace {

// Member order matters: the presenter is built with callbacks into this struct and the content
// with a reference to the presenter, so each comes after what it uses and is destroyed before it.
struct Harness : VideoSessionFixture {
    // Read through the presenter's callback, so a test can change the text after construction.
    std::optional<QString> remaining;
    QPointF pointer;
    // Not owned: the presenter holds the panel. Null until the presenter asks for one through
    // makePanel.
    FakePiPPanel *panel = nullptr;
    PiPPresenter presenter{session, [this] { return remaining; }, environment()};
    PiPViewContent content{presenter, clock.repeatingScheduler()};

    PiPPresenter::Environment environment()
    {
        PiPPresenter::Environment result;
        result.makePanel = [this](PiPPresenter &) -> std::unique_ptr<PiPPanelHosting> {
            auto made = std::make_unique<FakePiPPanel>();
            // The address is kept before ownership leaves with the return value.
            panel = made.get();
            return made;
        };
        result.pointer = [this] { return pointer; };
        return result;
    }

    // The panel dragged so that its centre lands on `centre`.
    void dragTo(QPointF centre)
    {
        // Has to come first: showing the panel is what makes it, and the next line dereferences
        // it.
        presenter.pipDidChange(true);
        // Grabbing the panel at its centre makes the pointer's target the centre's target too. The
        // first drag() fixes the starting point, the second moves by the difference.
        pointer = panel->currentFrame.center();
        presenter.drag();
        pointer = centre;
        presenter.drag();
        presenter.endDrag();
    }
};

} // namespace

class PiPViewContentTest : public QObject {
    Q_OBJECT

private slots:
    void cameraButtonFollowsTheCamera()
    {
        Harness h;
        h.enter({QStringLiteral("2")});
        // Symbol and label name what a click would do, not the present state: a camera that is off
        // shows the plain symbol, one that is on the slashed one.
        QCOMPARE(h.content.cameraSymbol(), QStringLiteral("video.fill"));
        QCOMPARE(h.content.cameraLabel(), QStringLiteral("Start my video"));
        QVERIFY(!h.content.showsOwnVideo());

        // Starting: still "Start my video"; a second click is ignored by the session.
        h.engine->holdStart.emplace();
        h.content.toggleCamera();
        // Advancing by nothing runs what is already due, so the start reaches the engine and waits
        // there on holdStart.
        h.clock.advance(0ms);
        QVERIFY(h.session.isStartingCamera());
        QCOMPARE(h.content.cameraLabel(), QStringLiteral("Start my video"));
        h.content.toggleCamera();
        // Still one call after two clicks: a start in progress is neither repeated nor cancelled.
        QCOMPARE(h.engine->calls.count(QStringLiteral("startCamera")), 1);
        h.engine->holdStart->complete();
        h.drain();

        QVERIFY(h.session.isCameraOn());
        QCOMPARE(h.content.cameraSymbol(), QStringLiteral("video.slash.fill"));
        QCOMPARE(h.content.cameraLabel(), QStringLiteral("Stop my video"));
        QVERIFY(h.content.showsOwnVideo());
        QCOMPARE(h.content.ownTrack()->handle(), h.session.cameraTrack());

        h.content.toggleCamera();
        h.drain();
        QVERIFY(!h.session.isCameraOn());
        QVERIFY(!h.content.showsOwnVideo());
        QCOMPARE(h.content.cameraLabel(), QStringLiteral("Start my video"));
    }

    void chevronsPointAtTheTabsEdge_data()
    {
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<PiPCorner>("corner");
        QTest::addColumn<QString>("hide");
        QTest::addColumn<QString>("tab");

        // The y axis points up here, unlike Qt's: y 100 is at the bottom and y 800 at the top.
        // Only the side decides the chevrons: hiding points to the near edge, the tab's chevron
        // back into the screen.
        QTest::newRow("bottom right") << QPointF(1300, 100) << PiPCorner::BottomRight << "chevron.right"
                                      << "chevron.left";
        QTest::newRow("top right") << QPointF(1300, 800) << PiPCorner::TopRight << "chevron.right"
                                   << "chevron.left";
        QTest::newRow("bottom left") << QPointF(100, 100) << PiPCorner::BottomLeft << "chevron.left"
                                     << "chevron.right";
        QTest::newRow("top left") << QPointF(100, 800) << PiPCorner::TopLeft << "chevron.left"
                                  << "chevron.right";
    }

    void chevronsPointAtTheTabsEdge()
    {
        QFETCH(QPointF, centre);
        QFETCH(PiPCorner, corner);
        QFETCH(QString, hide);
        QFETCH(QString, tab);
        Harness h;
        h.dragTo(centre);
        QCOMPARE(h.presenter.corner(), corner);
        QCOMPARE(h.content.hideSymbol(), hide);
        QCOMPARE(h.content.tabChevron(), tab);
        QCOMPARE(h.content.tabOnLeft(), isLeft(corner));
    }

    void theTabCountsTheRemoteTiles()
    {
        Harness h;
        h.enter({QStringLiteral("2"), QStringLiteral("3")});
        h.cameraOn();
        // Two members have entered but no video has arrived, so there is nothing to count. The
        // count is then an empty text, not "0".
        QCOMPARE(h.content.tabSymbol(), QStringLiteral("video.fill"));
        QCOMPARE(h.content.tabCount(), QString());
        QVERIFY(h.content.showsOwnTile());

        h.addTile(QStringLiteral("2"));
        h.addTile(QStringLiteral("3"));
        QCOMPARE(h.content.tabSymbol(), QStringLiteral("person.2.fill"));
        QCOMPARE(h.content.tabCount(), QStringLiteral("2"));
        QVERIFY(!h.content.showsOwnTile());
    }

    void thePillTicksOnlyWhileTheExpandedPanelIsHovered()
    {
        Harness h;
        h.remaining = QStringLiteral("12:05");
        // A remaining time alone starts nothing; hovering is needed as well.
        QVERIFY(!h.content.isPillTicking());
        QCOMPARE(h.content.pillText(), QString());

        h.content.setHovering(true);
        QVERIFY(h.content.isPillTicking());
        QCOMPARE(h.content.pillText(), QStringLiteral("12:05 left"));
        h.remaining = QStringLiteral("12:04");
        // The text is read when hovering starts and then once a second: at 999 ms it is still the
        // old reading, at 1000 ms the new one.
        h.clock.advance(999ms);
        QCOMPARE(h.content.pillText(), QStringLiteral("12:05 left"));
        h.clock.advance(1ms);
        QCOMPARE(h.content.pillText(), QStringLiteral("12:04 left"));
        // The text goes: the pill with it, at the next tick.
        h.remaining.reset();
        h.clock.advance(1s);
        QCOMPARE(h.content.pillText(), QString());

        // Collapsed or hidden there is no hover bar, so nothing ticks.
        h.presenter.set(PiPPresenter::Mode::Collapsed);
        // Hovering is still set here; the mode alone stops the ticking, and returning to Expanded
        // resumes it without a new hover.
        QVERIFY(!h.content.isPillTicking());
        h.presenter.set(PiPPresenter::Mode::Expanded);
        QVERIFY(h.content.isPillTicking());
        h.content.setHovering(false);
        QVERIFY(!h.content.isPillTicking());
        h.remaining = QStringLiteral("1:00");
        // A timer left running would have picked up "1:00" by now.
        h.clock.advance(5s);
        QCOMPARE(h.content.pillText(), QString());
    }

    void tilesKeepTheirRowsAndTrackObjects()
    {
        Harness h;
        h.enter({QStringLiteral("2"), QStringLiteral("3")});
        h.cameraOn();
        PiPTileModel *model = h.content.tiles();
        // Both spies are set before the first tile arrives, so the counts at the end cover the
        // whole test.
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        h.addTile(QStringLiteral("2"), true);
        h.addTile(QStringLiteral("3"));
        QCOMPARE(model->rowCount(), 2);

        const QModelIndex first = model->index(0);
        QCOMPARE(first.data(PiPTileModel::IdRole).toString(), QStringLiteral("2"));
        QCOMPARE(first.data(PiPTileModel::NameRole).toString(), QStringLiteral("Name 2"));
        QVERIFY(first.data(PiPTileModel::IsPublicRole).toBool());
        QVERIFY(first.data(PiPTileModel::ShowsConsentRole).toBool());
        QVERIFY(first.data(PiPTileModel::OffersNotNowRole).toBool());
        QCOMPARE(first.data(PiPTileModel::ConsentMessageRole).toString(),
                 QStringLiteral("Name 2 is in a public space. Send your video anyway?"));
        QVERIFY(first.data(PiPTileModel::IsFirstRole).toBool());
        QVERIFY(!first.data(PiPTileModel::IsLastRole).toBool());
        const QModelIndex second = model->index(1);
        QVERIFY(!second.data(PiPTileModel::ShowsConsentRole).toBool());
        // Without a consent card the role is empty, although the tile has a name.
        QCOMPARE(second.data(PiPTileModel::ConsentMessageRole).toString(), QString());
        QVERIFY(second.data(PiPTileModel::IsLastRole).toBool());

        // Declining changes the card, not the track object.
        VideoTrackRef *trackOfTwo = model->trackRef(0);
        VideoTrackRef *trackOfThree = model->trackRef(1);
        QVERIFY(trackOfTwo && trackOfThree && trackOfTwo != trackOfThree);
        // The card stays after declining, so the video can still be sent; only the "not now"
        // choice goes.
        h.session.holdVideo(QStringLiteral("2"));
        h.drain();
        QVERIFY(!model->index(0).data(PiPTileModel::OffersNotNowRole).toBool());
        QVERIFY(model->index(0).data(PiPTileModel::ShowsConsentRole).toBool());
        QCOMPARE(model->trackRef(0), trackOfTwo);
        // The role hands out the very object trackRef() returns, so whatever is bound to it sees
        // no change.
        QCOMPARE(qvariant_cast<QObject *>(model->index(0).data(PiPTileModel::TrackRole)), trackOfTwo);

        // A new video from "2" gets a new track object in the same row; the others keep theirs.
        h.engine->links.front()->deliverVideo();
        h.drain();
        QCOMPARE(model->index(0).data(PiPTileModel::IdRole).toString(), QStringLiteral("2"));
        QVERIFY(model->trackRef(0) != trackOfTwo);
        QCOMPARE(model->trackRef(1), trackOfThree);

        // A tile that goes is a removed row, not a new model.
        h.session.videoStateDidArrive(VideoPeerAnnouncement{QStringLiteral("2"), false, false});
        h.drain();
        QCOMPARE(model->rowCount(), 1);
        // Row 1 has moved up to row 0 with its track object, and its first-row flag has to follow.
        QCOMPARE(model->trackRef(0), trackOfThree);
        QVERIFY(model->index(0).data(PiPTileModel::IsFirstRole).toBool());
        // A reset would make an attached view rebuild each of its delegates, even for tiles that
        // did not change.
        QCOMPARE(resets.size(), 0);
        QCOMPARE(removed.size(), 1);
    }
};

// No QML or window is involved, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(PiPViewContentTest)
#include "tst_PiPViewContent.moc"
