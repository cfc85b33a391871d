// Where the dropdown goes: under the tray item or the pointer, inside the available area,
// and which edge stays put while the content changes size.

#include "UI/Menubar/Panel/MenubarPanelPlacement.h"

#include <QTest>

using Placement = MenubarPanelPlacement::Placement;
using Anchor = MenubarPanelPlacement::Anchor;
using Edge = MenubarPanelPlacement::Anchor::Edge;

// Lets a Placement, and below it an optional Anchor, travel inside a QVariant: table rows store
// the value under a column name and QFETCH takes it out by the same name and type.
Q_DECLARE_METATYPE(Placement)
Q_DECLARE_METATYPE(std::optional<Anchor>)

namespace {

// The origin is 0,0, so the right and bottom limits are plainly 1440 and 900. With a margin of 10,
// a panel 300 wide can have its left side between 10 and 1440 - 300 - 10 = 1130.
const QRect kScreen(0, 0, 1440, 900);
const QSize kPanel(300, 400);

} // namespace

// Qt Test runs each table-driven slot once per row of the function with the same name plus _data.
// Expected positions are written out as numbers instead of being computed here, so a changed gap
// or margin fails a row. There are no fields, so no slot depends on another having run.
class MenubarPanelPlacementTest : public QObject {
    Q_OBJECT

private slots:
    // The panel is centred on the item, 700 + 24 / 2 - 300 / 2 = 562, and then held 10 inside the
    // sides of the available area. Its near edge is 5 away from the item, and that same edge is
    // the expected anchor.
    void belowItem_data()
    {
        QTest::addColumn<QRect>("item");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<Placement>("expected");

        // Tray at the top: the item spans y 0..24, so the panel's top edge is at 29.
        QTest::newRow("centred under the item")
            << QRect(700, 0, 24, 24) << kPanel << kScreen << Placement{{QPoint(562, 29), kPanel}, {Edge::Top, 29}};
        // Centring gives 38 + 12 - 150 = -100, which is raised to the left limit of 10.
        QTest::newRow("near the left edge: 10 inside")
            << QRect(38, 0, 24, 24) << kPanel << kScreen << Placement{{QPoint(10, 29), kPanel}, {Edge::Top, 29}};
        // Centring gives 1420 + 10 - 150 = 1280, which is lowered to 1130 so that the right side
        // ends at 1430.
        QTest::newRow("near the right edge: right side 10 inside")
            << QRect(1420, 0, 20, 24) << kPanel << kScreen << Placement{{QPoint(1130, 29), kPanel}, {Edge::Top, 29}};
        // The two limits cross here: the left one is 50 + 10 = 60, the right one 360 - 10 - 300 =
        // 50. The order of the clamps decides, and the left must have the last word.
        QTest::newRow("too narrow: the left margin wins") << QRect(100, 0, 24, 24) << kPanel << QRect(50, 0, 310, 900)
                                                          << Placement{{QPoint(60, 29), kPanel}, {Edge::Top, 29}};
        // Centring gives 1310, on the first screen, so x is raised to 1440 + 10. The top stays at
        // 24 + 5 = 29 although the area starts at 30: the item sets the height, not the area.
        QTest::newRow("second screen to the right") << QRect(1450, 0, 20, 24) << kPanel << QRect(1440, 30, 1920, 1050)
                                                    << Placement{{QPoint(1450, 29), kPanel}, {Edge::Top, 29}};
        // Panels at the bottom of the screen (common on X11 desktops): above the item.
        QTest::newRow("tray at the bottom: above the item")
            << QRect(700, 870, 24, 30) << kPanel << QRect(0, 0, 1440, 868)
            << Placement{{QPoint(562, 465), kPanel}, {Edge::Bottom, 865}};
        // A null rectangle means no limits, so the centred x of -40 + 12 - 150 = -178 is kept.
        QTest::newRow("no screen: nothing clamps")
            << QRect(-40, 0, 24, 24) << kPanel << QRect() << Placement{{QPoint(-178, 29), kPanel}, {Edge::Top, 29}};
    }

    void belowItem()
    {
        QFETCH(QRect, item);
        QFETCH(QSize, size);
        QFETCH(QRect, available);
        QFETCH(Placement, expected);
        const Placement placement = MenubarPanelPlacement::belowItem(item, size, available);
        QCOMPARE(placement.frame, expected.frame);
        // The anchor is checked apart from the frame because a right position with the wrong edge
        // would only show later, when the content changes size.
        QVERIFY(placement.anchor == expected.anchor);
    }

    // In these rows a top edge is the larger of the area's top + 5 and the pointer's y + 1; a
    // bottom edge is the smaller of the area's bottom - 5 and the pointer's y. The x is the
    // pointer's minus half the panel's width, clamped as for an item.
    void underPointer_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<Placement>("expected");

        // The pointer's row within the item does not move the panel: it keeps the gap from
        // the available area's edge, the gap of an opening without a click (the corner row).
        QTest::newRow("top panel: the gap under the panel")
            << QPoint(700, 12) << QRect(0, 28, 1440, 872) << Placement{{QPoint(550, 33), kPanel}, {Edge::Top, 33}};
        // The bottom edge is 860 - 5 = 855, so the panel starts at 855 - 400 = 455.
        QTest::newRow("bottom panel: the gap above the panel")
            << QPoint(700, 880) << QRect(0, 0, 1440, 860) << Placement{{QPoint(550, 455), kPanel}, {Edge::Bottom, 855}};
        QTest::newRow("pointer in the corner: clamped inside")
            << QPoint(1439, 0) << kScreen << Placement{{QPoint(1130, 5), kPanel}, {Edge::Top, 5}};
        // A tray along the screen's edge that keeps no room for itself.
        QTest::newRow("no room kept, a click at the top: the corner's gap")
            << QPoint(1200, 4) << kScreen << Placement{{QPoint(1050, 5), kPanel}, {Edge::Top, 5}};
        // 12 + 1 = 13 lies past the gap of 5, so the panel starts on the row after the pointer.
        QTest::newRow("no room kept, a click lower on the item: off the point clicked")
            << QPoint(1200, 12) << kScreen << Placement{{QPoint(1050, 13), kPanel}, {Edge::Top, 13}};
        QTest::newRow("no room kept, a click at the bottom: the gap above the panel")
            << QPoint(120, 897) << kScreen << Placement{{QPoint(10, 495), kPanel}, {Edge::Bottom, 895}};
        // 890 comes before 895, so it becomes the edge. The edge is exclusive: the panel's last
        // row is 889 and the pointer stays uncovered.
        QTest::newRow("no room kept, a click higher on the item: off the point clicked")
            << QPoint(120, 890) << kScreen << Placement{{QPoint(10, 490), kPanel}, {Edge::Bottom, 890}};
        // A panel 400 high cannot fit in 300, so the top is pinned to the area's own top and even
        // the gap of 5 is given up.
        QTest::newRow("short screen: top wins")
            << QPoint(100, 0) << QRect(0, 0, 800, 300) << Placement{{QPoint(10, 0), kPanel}, {Edge::Top, 0}};
    }

    void underPointer()
    {
        QFETCH(QPoint, pointer);
        QFETCH(QRect, available);
        QFETCH(Placement, expected);
        const Placement placement = MenubarPanelPlacement::underPointer(pointer, kPanel, available);
        QCOMPARE(placement.frame, expected.frame);
        QVERIFY(placement.anchor == expected.anchor);
    }

    void anchored_data()
    {
        QTest::addColumn<QRect>("current");
        QTest::addColumn<QRect>("requested");
        QTest::addColumn<std::optional<Anchor>>("anchor");
        QTest::addColumn<QRect>("expected");

        const QRect placed(562, 29, 300, 400);
        // A difference of one pixel does not count as a resize, so the requested y of 40 goes
        // through despite the anchor at 29.
        QTest::newRow("grows by 1: passes")
            << placed << QRect(562, 40, 300, 401) << std::optional(Anchor{Edge::Top, 29}) << QRect(562, 40, 300, 401);
        QTest::newRow("grows by 2: top edge kept")
            << placed << QRect(562, 40, 300, 402) << std::optional(Anchor{Edge::Top, 29}) << QRect(562, 29, 300, 402);
        // The new top is the anchored edge minus the new height, 865 - 250 = 615; keeping the
        // requested 465 would pull the bottom edge up to 715.
        QTest::newRow("shrinks: bottom edge kept")
            << QRect(562, 465, 300, 400) << QRect(562, 465, 300, 250) << std::optional(Anchor{Edge::Bottom, 865})
            << QRect(562, 615, 300, 250);
        QTest::newRow("width and x are the caller's")
            << placed << QRect(500, 40, 340, 420) << std::optional(Anchor{Edge::Top, 29}) << QRect(500, 29, 340, 420);
        // Without an anchor even 200 more pixels of height leave the request untouched.
        QTest::newRow("not placed or hidden: passes")
            << placed << QRect(562, 40, 300, 600) << std::optional<Anchor>() << QRect(562, 40, 300, 600);
    }

    void anchored()
    {
        QFETCH(QRect, current);
        QFETCH(QRect, requested);
        QFETCH(std::optional<Anchor>, anchor);
        QFETCH(QRect, expected);
        QCOMPARE(MenubarPanelPlacement::anchored(current, requested, anchor), expected);
    }

    // The tolerance applies to width and height separately and in both directions: one pixel on
    // both axes is still no change, while two on either axis is.
    void sizeChangedCountsMoreThanOnePixel()
    {
        QVERIFY(!MenubarPanelPlacement::sizeChanged({300, 400}, {301, 401}));
        QVERIFY(!MenubarPanelPlacement::sizeChanged({300, 400}, {299, 399}));
        QVERIFY(MenubarPanelPlacement::sizeChanged({300, 400}, {300, 402}));
        QVERIFY(MenubarPanelPlacement::sizeChanged({300, 400}, {298, 400}));
    }
};

// The geometry needs no window, so this main creates a QCoreApplication and the test runs without
// a display.
QTEST_GUILESS_MAIN(MenubarPanelPlacementTest)
#include "tst_MenubarPanelPlacement.moc"
