// The picture-in-picture panel offscreen, over a real video session on a fake engine: the
// expanded, collapsed and hidden layouts found by objectName, hovering, clicks on its
// controls, a drag that moves and snaps the panel, and pictures of each layout.

#include "Platform/Desktop/DesktopCompositor.h"
#include "UI/PiP/PiPPanel.h"
#include "UI/PiP/PiPPresenter.h"
#include "UI/PiP/PiPQmlStyle.h"
#include "UI/PiP/PiPPlacement.h"
#include "UI/PiP/PiPViewContent.h"
#include "UI/QmlTypes/QmlTypes.h"
#include "UI/Theme/AppTheme.h"
#include "UI/Theme/ThemeNotifier.h"
#include "Video/VideoFrameSink.h"

#include "support/AccessibleTree.h"
#include "support/MappedFiles.h"
#include "support/QuickItems.h"
#include "support/Screenshots.h"
#include "support/VideoSessionFixture.h"

#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTest>

namespace {

struct Harness : VideoSessionFixture {
    std::optional<QString> remaining = QStringLiteral("12:05");
    // Where the test put the pointer, in Qt's coordinates.
    QPointF globalPointer;
    PiPPresenter presenter{session, [this] { return remaining; }, environment()};

    PiPPresenter::Environment environment()
    {
        PiPPresenter::Environment result;
        result.pointer = [this] {
            return PiPPlacement::pointFromQt(globalPointer, QGuiApplication::primaryScreen()->geometry());
        };
        return result;
    }

    PiPPanel *panel() const { return static_cast<PiPPanel *>(presenter.panel()); }
    PiPViewContent &content() const { return *panel()->content(); }

    // The deferred layouts run and the scene is laid out and drawn.
    void settle()
    {
        QCoreApplication::processEvents();
        if (PiPPanel *window = panel()) {
            window->grabWindow();
            QCoreApplication::processEvents();
            QTRY_VERIFY(!window->isGliding());
        }
    }

    void show()
    {
        if (!panel() || !panel()->isVisible())
            presenter.pipDidChange(true);
        QVERIFY(QTest::qWaitForWindowExposed(panel()));
        settle();
    }

    // With the camera on, in a session whose members' videos all arrived.
    void showTiles(const QStringList &ids)
    {
        enter(ids);
        cameraOn();
        for (const QString &id : ids)
            addTile(id);
        show();
    }

    QList<QQuickItem *> shown(const QString &name) const { return QuickItems::shown(panel()->rootItem(), name); }
    QQuickItem *one(const QString &name) const
    {
        const QList<QQuickItem *> found = shown(name);
        return found.size() == 1 ? found.first() : nullptr;
    }

    QPoint centreOf(QQuickItem *item) const
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    void click(QQuickItem *item)
    {
        QVERIFY(item);
        QTest::mouseClick(panel(), Qt::LeftButton, {}, centreOf(item));
        settle();
    }

    void hover(bool inside)
    {
        QTest::mouseMove(panel(), inside ? QPoint(20, 20) : QPoint(-40, -40));
        settle();
    }
};

// The depth of the window's X11 window: 32 with an alpha channel, 24 without; 0 off X11.
int x11Depth(QWindow &window);

// Whether the screen shows, pixel for pixel, the colour values the window drew (its alpha
// aside, as a display without a compositor does).
bool screenShowsWhatItDrew(QQuickWindow &window)
{
    const QImage drawn = window.grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage shown = window.screen()
                             ->grabWindow(0, window.x(), window.y(), window.width(), window.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    if (drawn.size() != shown.size())
        return false;
    for (int y = 0; y < drawn.height(); ++y) {
        const auto *own = reinterpret_cast<const QRgb *>(drawn.constScanLine(y));
        const auto *screen = reinterpret_cast<const QRgb *>(shown.constScanLine(y));
        for (int x = 0; x < drawn.width(); ++x) {
            if ((own[x] & 0xFFFFFF) != (screen[x] & 0xFFFFFF))
                return false;
        }
    }
    return true;
}

bool isWithin(QQuickItem *item, QQuickItem *ancestor)
{
    for (QQuickItem *at = item; at; at = at->parentItem()) {
        if (at == ancestor)
            return true;
    }
    return false;
}

} // namespace

class PiPViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Screenshots::useSoftwareRenderer();
        // As the application does at start, before any window loads a view.
        QmlTypes::registerAll();
        AccessibleTree::activate();
    }

    void init()
    {
        AppTheme::setCurrent(AppTheme(false));
        ThemeNotifier::shared().post();
    }

    void oneRemoteTileShowsItsNameBarAndInsetWhileHovered()
    {
        Harness h;
        h.showTiles({QStringLiteral("2")});
        QCOMPARE(h.panel()->size(), QSize(168, 128));
        QVERIFY(h.panel()->flags() & Qt::WindowDoesNotAcceptFocus);

        QQuickItem *tileView = h.one(QStringLiteral("pipTileView"));
        QVERIFY(tileView);
        QVERIFY(!tileView->property("showsName").toBool());
        QVERIFY(h.shown(QStringLiteral("pipHoverBar")).isEmpty());
        QVERIFY(h.one(QStringLiteral("pipOwnInset")));

        h.hover(true);
        QVERIFY(h.content().hovering());
        QVERIFY(tileView->property("showsName").toBool());
        QQuickItem *bar = h.one(QStringLiteral("pipHoverBar"));
        QVERIFY(bar);
        QCOMPARE(bar->mapToScene(QPointF(0, 0)), QPointF(4, 4));
        QCOMPARE(h.one(QStringLiteral("pipPillText"))->property("text").toString(), QStringLiteral("12:05 left"));
        QCOMPARE(AccessibleTree::unreached(*h.panel(), {QStringLiteral("12:05 left")}), QStringList());
        QQuickItem *inset = h.one(QStringLiteral("pipOwnInset"));
        QCOMPARE(inset->mapRectToScene(QRectF(0, 0, inset->width(), inset->height())), QRectF(94, 70, 64, 48));
        // The own video in the inset, not the camera-off placeholder.
        QVERIFY(h.one(QStringLiteral("pipOwnVideo")));
        QVERIFY(h.shown(QStringLiteral("pipCameraOff")).isEmpty());

        h.hover(false);
        QVERIFY(!h.content().hovering());
        QVERIFY(h.shown(QStringLiteral("pipHoverBar")).isEmpty());
    }

    void threeTilesCarryTheBarOnTheFirstAndTheInsetOnTheLast()
    {
        Harness h;
        h.showTiles({QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")});
        h.content().setHovering(true);
        h.settle();
        QCOMPARE(h.panel()->size(), QSize(168, 376));

        const QList<QQuickItem *> tiles = h.shown(QStringLiteral("pipTile"));
        QCOMPARE(tiles.size(), 3);
        QQuickItem *bar = h.one(QStringLiteral("pipHoverBar"));
        QQuickItem *inset = h.one(QStringLiteral("pipOwnInset"));
        QVERIFY(bar && inset);
        QVERIFY(isWithin(bar, tiles.first()));
        QVERIFY(isWithin(inset, tiles.last()));
        QCOMPARE(tiles.last()->mapToScene(QPointF(0, 0)), QPointF(4, 252));
        QVERIFY(h.shown(QStringLiteral("pipOwnTile")).isEmpty());
    }

    void theConsentCardSitsUnderItsTileAndSendsVideo()
    {
        Harness h;
        h.enter({QStringLiteral("2"), QStringLiteral("3")});
        h.cameraOn();
        h.addTile(QStringLiteral("2"));
        h.addTile(QStringLiteral("3"), true);
        h.show();

        QQuickItem *card = h.one(QStringLiteral("pipConsentCard"));
        QVERIFY(card);
        const QList<QQuickItem *> tiles = h.shown(QStringLiteral("pipTile"));
        QVERIFY(isWithin(card, tiles.last()));
        QCOMPARE(card->mapToScene(QPointF(0, 0)), QPointF(4, 4 + 124 + 124));
        QCOMPARE(card->property("message").toString(),
                 QStringLiteral("Name 3 is in a public space. Send your video anyway?"));
        QCOMPARE(h.panel()->height(), qRound(8 + 124 + 124 + card->implicitHeight()));

        h.click(QuickItems::find(card, QStringLiteral("pipConsentSend")));
        h.drain();
        h.settle();
        QCOMPARE(h.session.tiles().last().ask, VideoSession::Ask::None);
        QVERIFY(h.shown(QStringLiteral("pipConsentCard")).isEmpty());
        QCOMPARE(h.panel()->size(), QSize(168, 252));
    }

    void theOwnTileStandsAloneWithoutRemoteTiles()
    {
        Harness h;
        h.enter({QStringLiteral("2")});
        h.cameraOn();
        h.show();
        QCOMPARE(h.panel()->size(), QSize(168, 128));
        QQuickItem *own = h.one(QStringLiteral("pipOwnTile"));
        QVERIFY(own);
        QVERIFY(h.one(QStringLiteral("pipOwnVideo")));
        QQuickItem *you = h.one(QStringLiteral("pipYouTag"));
        QVERIFY(you);
        const QRectF tag = you->mapRectToScene(QRectF(0, 0, you->width(), you->height()));
        QCOMPARE(tag.bottomRight(), QPointF(4 + 160 - 6, 4 + 120 - 6));
        QVERIFY(h.shown(QStringLiteral("pipOwnInset")).isEmpty());
        h.content().setHovering(true);
        h.settle();
        QVERIFY(isWithin(h.one(QStringLiteral("pipHoverBar")), own));

        // The camera button turns the camera off, and with it the panel: hidden at once and
        // gone on a later turn.
        QQuickItem *camera = h.one(QStringLiteral("pipCameraButton"));
        QCOMPARE(camera->property("label").toString(), QStringLiteral("Stop my video"));
        QCOMPARE(camera->property("symbol").toString(), QStringLiteral("video.slash.fill"));
        const QPointer<PiPPanel> panel = h.panel();
        h.click(camera);
        h.drain();
        QVERIFY(!h.session.isCameraOn());
        QTRY_VERIFY(!panel);
        QVERIFY(!h.presenter.panel());
    }

    void theCameraOffPlaceholderStartsTheCamera()
    {
        Harness h;
        h.enter({QStringLiteral("2")});
        h.engine->holdStart.emplace();
        h.show();
        QQuickItem *off = h.one(QStringLiteral("pipCameraOff"));
        QVERIFY(off);
        h.content().setHovering(true);
        h.settle();
        QCOMPARE(h.one(QStringLiteral("pipCameraButton"))->property("label").toString(),
                 QStringLiteral("Start my video"));
        QCOMPARE(h.one(QStringLiteral("pipCameraButton"))->property("symbol").toString(), QStringLiteral("video.fill"));

        h.click(off);
        h.clock.advance(std::chrono::milliseconds(0));
        QVERIFY(h.session.isStartingCamera());
        h.engine->holdStart->complete();
        h.drain();
        h.settle();
        QVERIFY(h.session.isCameraOn());
        QVERIFY(h.one(QStringLiteral("pipOwnVideo")));
    }

    void collapsedShowsFacesAndExpandsOnAClick()
    {
        Harness h;
        h.showTiles({QStringLiteral("2"), QStringLiteral("3")});
        h.presenter.set(PiPPresenter::Mode::Collapsed);
        h.settle();

        QVERIFY(h.one(QStringLiteral("pipCollapsed")));
        QCOMPARE(h.shown(QStringLiteral("pipFace")).size(), 2);
        QVERIFY(h.one(QStringLiteral("pipOwnFace")));
        QVERIFY(h.shown(QStringLiteral("pipExpandButton")).isEmpty());
        // The own face's caption is read; the own video is not, its camera-off stand-in is.
        QCOMPARE(AccessibleTree::unreached(*h.panel(), {QStringLiteral("You")}), QStringList());
        QCOMPARE(AccessibleTree::names(*h.panel()).contains(QStringLiteral("Camera off")), !h.session.isCameraOn());
        QCOMPARE(h.panel()->width(), 56);
        const int height = h.panel()->height();

        // Hovering adds the expand button on top; the panel grows in its corner.
        h.hover(true);
        QVERIFY(h.one(QStringLiteral("pipExpandButton")));
        QCOMPARE(h.panel()->height(), height + 28);
        const QRect area = h.panel()->screen()->availableGeometry();
        QCOMPARE(h.panel()->geometry().bottom(), area.bottom() - 12);

        // The circle takes the click, not the square around it.
        QQuickItem *face = h.shown(QStringLiteral("pipFace")).last();
        QTest::mouseClick(h.panel(), Qt::LeftButton, {}, face->mapToScene(QPointF(3, 3)).toPoint());
        h.settle();
        QCOMPARE(h.presenter.mode(), PiPPresenter::Mode::Collapsed);
        h.click(face);
        QCOMPARE(h.presenter.mode(), PiPPresenter::Mode::Expanded);
        QCOMPARE(h.panel()->size(), QSize(168, 252));
    }

    // A face's dark ground is drawn only while no picture covers it.
    void aFaceGroundShowsOnlyWithoutAPicture()
    {
        Harness h;
        h.showTiles({QStringLiteral("2")});
        h.presenter.set(PiPPresenter::Mode::Collapsed);
        h.settle();
        QQuickItem *face = h.one(QStringLiteral("pipFace"));
        QVERIFY(face);
        const QList<QQuickItem *> painters = QuickItems::shown(face, QStringLiteral("videoTrackPainter"));
        QCOMPARE(painters.size(), 1);
        auto *sink = painters.first()->property("videoSink").value<VideoFrameSink *>();
        const auto groundShown = [&] {
            return !QuickItems::shown(face, QStringLiteral("pipFaceBackground")).isEmpty();
        };
        sink->setFrame(QImage());
        QVERIFY(groundShown());

        QImage frame(48, 48, QImage::Format_RGB32);
        frame.fill(Qt::red);
        sink->setFrame(frame);
        QVERIFY(!groundShown());
        sink->setFrame(QImage());
        QVERIFY(groundShown());
    }

    void theHiddenTabShowsTheCountAndExpands()
    {
        Harness h;
        h.showTiles({QStringLiteral("2"), QStringLiteral("3")});
        h.content().setHovering(true);
        h.settle();
        QCOMPARE(h.one(QStringLiteral("pipHideButton"))->property("symbol").toString(),
                 QStringLiteral("chevron.right"));
        h.click(h.one(QStringLiteral("pipHideButton")));
        QCOMPARE(h.presenter.mode(), PiPPresenter::Mode::Hidden);
        QCOMPARE(h.panel()->size(), QSize(26, 92));
        const QRect area = h.panel()->screen()->availableGeometry();
        QCOMPARE(h.panel()->geometry().right(), area.right());

        QCOMPARE(h.one(QStringLiteral("pipTabChevron"))->property("name").toString(), QStringLiteral("chevron.left"));
        QCOMPARE(h.one(QStringLiteral("pipTabSymbol"))->property("name").toString(), QStringLiteral("person.2.fill"));
        QCOMPARE(h.one(QStringLiteral("pipTabCount"))->property("text").toString(), QStringLiteral("2"));

        h.click(h.one(QStringLiteral("pipTab")));
        QCOMPARE(h.presenter.mode(), PiPPresenter::Mode::Expanded);
    }

    void aPressThatMovesDragsAndSnapsWhileAClickActs()
    {
        Harness h;
        h.showTiles({QStringLiteral("2")});
        h.content().setHovering(true);
        h.settle();
        PiPPanel *panel = h.panel();
        const QRect start = panel->geometry();
        QQuickItem *shrink = h.one(QStringLiteral("pipShrinkButton"));
        const QPoint pressed = h.centreOf(shrink);

        // Under the threshold the press stays a click on the button.
        h.globalPointer = panel->mapToGlobal(pressed);
        QTest::mousePress(panel, Qt::LeftButton, {}, pressed);
        h.globalPointer = panel->mapToGlobal(pressed + QPoint(2, 0));
        QTest::mouseMove(panel, pressed + QPoint(2, 0));
        QTest::mouseRelease(panel, Qt::LeftButton, {}, pressed + QPoint(2, 0));
        h.settle();
        QCOMPARE(h.presenter.mode(), PiPPresenter::Mode::Collapsed);
        QCOMPARE(panel->geometry().bottomRight(), start.bottomRight());
        h.presenter.set(PiPPresenter::Mode::Expanded);
        h.settle();
        QCOMPARE(panel->geometry(), start);

        // From 3 pixels on the press drags the panel; the button does not act.
        const QPoint from = panel->mapToGlobal(pressed);
        h.globalPointer = from;
        QTest::mousePress(panel, Qt::LeftButton, {}, pressed);
        h.globalPointer = from + QPoint(-3, 0);
        QTest::mouseMove(panel, pressed + QPoint(-3, 0));
        QCOMPARE(panel->geometry(), start);
        h.globalPointer = from + QPoint(-500, -500);
        QTest::mouseMove(panel, pressed + QPoint(-500, -500));
        QCOMPARE(panel->position(), start.topLeft() + QPoint(-497, -500));
        QTest::mouseRelease(panel, Qt::LeftButton, {}, pressed + QPoint(-500, -500));
        QCOMPARE(h.presenter.mode(), PiPPresenter::Mode::Expanded);
        QCOMPARE(h.presenter.corner(), PiPCorner::TopLeft);
        QVERIFY(!h.presenter.isDragging());
        h.settle();
        const QRect area = panel->screen()->availableGeometry();
        QCOMPARE(panel->position(), area.topLeft() + QPoint(12, 12));
    }

    // Hidden in the middle of a drag, the window never sees the release.
    void aDragCutShortByHidingEndsThere()
    {
        Harness h;
        h.showTiles({QStringLiteral("2")});
        h.settle();
        PiPPanel *panel = h.panel();
        const QPoint pressed(20, 20);
        const QPoint from = panel->mapToGlobal(pressed);
        h.globalPointer = from;
        QTest::mousePress(panel, Qt::LeftButton, {}, pressed);
        h.globalPointer = from + QPoint(-40, -40);
        QTest::mouseMove(panel, pressed + QPoint(-40, -40));
        QVERIFY(h.presenter.isDragging());

        h.presenter.pipDidChange(false);
        QVERIFY(!h.presenter.isDragging());
        h.presenter.pipDidChange(true);
        h.settle();
        const QRect shown = panel->geometry();

        // The pointer moves over the panel with no button held: nothing follows it.
        h.globalPointer = from + QPoint(-200, -200);
        QMouseEvent hover(QEvent::MouseMove, QPointF(pressed + QPoint(5, 5)), QPointF(h.globalPointer), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QGuiApplication::sendEvent(panel, &hover);
        h.settle();
        QCOMPARE(panel->geometry(), shown);
        QVERIFY(!h.presenter.isDragging());
        // Lets QTest's idea of the held button go.
        QTest::mouseRelease(panel, Qt::LeftButton, {}, pressed);
    }

    // Where nothing composites, a clear or see-through pixel of the window is black on
    // screen: in every layout the panel then fills its window, corners included, and its
    // fill is opaque.
    void withoutACompositorThePanelIsOpaque_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("expanded") << int(PiPPresenter::Mode::Expanded);
        QTest::newRow("collapsed") << int(PiPPresenter::Mode::Collapsed);
        QTest::newRow("hidden tab") << int(PiPPresenter::Mode::Hidden);
    }

    void withoutACompositorThePanelIsOpaque()
    {
        QFETCH(int, mode);
        DesktopCompositor::shared().setOverride(false);
        const auto restore = qScopeGuard([] { DesktopCompositor::shared().setOverride(std::nullopt); });
        Harness h;
        h.showTiles({QStringLiteral("2")});
        h.presenter.set(PiPPresenter::Mode(mode));
        h.settle();
        QCOMPARE(Screenshots::blackCorners(h.panel()->grabWindow()), 0);
        auto *style = qobject_cast<PiPQmlStyle *>(h.panel()->rootItem()->property("pipStyle").value<QObject *>());
        QVERIFY(style);
        QCOMPARE(style->pipFill().alpha(), 255);
        DesktopCompositor::shared().setOverride(true);
        h.settle();
        QVERIFY(Screenshots::blackCorners(h.panel()->grabWindow()) > 0);
        QVERIFY(style->pipFill().alpha() < 255);
    }

    // Where nothing composites the window has no alpha channel, with which each repaint
    // would first clear its area to transparent, and clears to the panel's own fill. A
    // compositor that starts while the panel shows gets it shown again see-through at once;
    // one that stops while it is hidden, opaque at the next showing. On an X display the
    // window is of that depth and the screen shows what the panel draws.
    void theWindowHasAnAlphaChannelOnlyWhereSomethingComposites()
    {
        DesktopCompositor::shared().setOverride(false);
        const auto restore = qScopeGuard([] { DesktopCompositor::shared().setOverride(std::nullopt); });
        Harness h;
        h.showTiles({QStringLiteral("2")});
        PiPPanel *panel = h.panel();
        auto *style = qobject_cast<PiPQmlStyle *>(panel->rootItem()->property("pipStyle").value<QObject *>());
        QVERIFY(style);
        const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
        const auto expectKind = [&](bool translucent) {
            QVERIFY(QTest::qWaitForWindowExposed(panel));
            h.settle();
            QCOMPARE(panel->requestedFormat().hasAlpha(), translucent);
            QCOMPARE(panel->color(), translucent ? QColor(Qt::transparent) : style->pipFill());
            if (x11) {
                QCOMPARE(x11Depth(*panel), translucent ? 32 : 24);
                QTRY_VERIFY(screenShowsWhatItDrew(*panel));
            }
        };
        expectKind(false);
        QCOMPARE(style->pipFill().alpha(), 255);

        const QRect place = panel->geometry();
        DesktopCompositor::shared().setOverride(true);
        QVERIFY(panel->isVisible());
        expectKind(true);
        QTRY_COMPARE(panel->geometry(), place);

        panel->orderOut();
        DesktopCompositor::shared().setOverride(false);
        panel->orderFront();
        expectKind(false);
        QCOMPARE(h.presenter.panel(), static_cast<PiPPanelHosting *>(panel));
    }

    void pictures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dark");
        for (const bool dark : {false, true}) {
            const QString look = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
            for (const QString &name : {QStringLiteral("expanded-consent"), QStringLiteral("own-tile"),
                                        QStringLiteral("collapsed"), QStringLiteral("hidden-tab")})
                QTest::newRow(qPrintable(name + look)) << name + look << dark;
        }
    }

    void pictures()
    {
        QFETCH(QString, name);
        QFETCH(bool, dark);
        AppTheme::setCurrent(AppTheme(dark));
        ThemeNotifier::shared().post();
        Harness h;
        h.remaining.reset();
        h.enter({QStringLiteral("2")});
        h.cameraOn();
        if (!name.startsWith(u"own-tile"))
            h.addTile(QStringLiteral("2"), name.startsWith(u"expanded-consent"));
        h.show();
        if (name.startsWith(u"collapsed"))
            h.presenter.set(PiPPresenter::Mode::Collapsed);
        else if (name.startsWith(u"hidden"))
            h.presenter.set(PiPPresenter::Mode::Hidden);
        h.settle();
        const QString mismatch = Screenshots::compareWithReference(*h.panel(), QStringLiteral("PiPView"), name);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    // Run last: nothing the panel showed above (tiles, the consent card, the round buttons,
    // every layout) loaded a style of the controls, which would stay for good, nor a media
    // stack with a sound server's client: video here has no sound.
    void nothingShownLoadedAStyleOrASoundClient()
    {
        QCOMPARE(
            MappedFiles::firstHolding(MappedFiles::kControlsStyle + QByteArrayList{"libQt6Multimedia", "libpulse"}),
            QString());
    }
};

// Xlib's macros (None, Bool…) clash with Qt's names: included after all of Qt.
#include <X11/Xlib.h>

namespace {

int x11Depth(QWindow &window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    XWindowAttributes attributes;
    if (!x11 || !XGetWindowAttributes(x11->display(), Window(window.winId()), &attributes))
        return 0;
    return attributes.depth;
}

} // namespace

QTEST_MAIN(PiPViewTest)
#include "tst_PiPView.moc"
