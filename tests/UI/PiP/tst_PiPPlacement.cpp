// Where the picture-in-picture panel and its edge tab go, and which corner a dragged panel
// snaps to, in bottom-up coordinates; and the flip between those and Qt's.

#include "UI/PiP/PiPPlacement.h"

#include <QTest>

// Test data columns keep their values through Qt's meta-type system, so the corner type is
// declared to it. The macro has to stand at global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(PiPCorner)

namespace {

// The midlines fall at x = 720 and y = 437.5, and the snapping rows are built around those two
// values.
const QRectF kVisible(0, 0, 1440, 875);

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus _data. Values are
// streamed into a row in the order its columns were added, and QFETCH looks a column up by name
// and type, so the two slots of a pair must change together.
class PiPPlacementTest : public QObject {
    Q_OBJECT

private slots:
    // Panels keep 12 from both edges of their corner: at the top right x = 1440 - 12 - 176 = 1252
    // and y = 875 - 12 - 136 = 727. Tabs are 26 x 92 and touch the side edge, but keep the 12
    // vertically: x = 1440 - 26 = 1414 and y = 875 - 12 - 92 = 771. With y growing upwards, a
    // rectangle's y is its lower edge.
    void frames_data()
    {
        QTest::addColumn<QRectF>("visible");
        QTest::addColumn<PiPCorner>("corner");
        QTest::addColumn<QRectF>("panel");
        QTest::addColumn<QRectF>("tab");

        const QSizeF size(176, 136);
        QTest::newRow("bottom right") << kVisible << PiPCorner::BottomRight << QRectF(QPointF(1252, 12), size)
                                      << QRectF(1414, 12, 26, 92);
        QTest::newRow("bottom left") << kVisible << PiPCorner::BottomLeft << QRectF(QPointF(12, 12), size)
                                     << QRectF(0, 12, 26, 92);
        QTest::newRow("top right") << kVisible << PiPCorner::TopRight << QRectF(QPointF(1252, 727), size)
                                   << QRectF(1414, 771, 26, 92);
        QTest::newRow("top left") << kVisible << PiPCorner::TopLeft << QRectF(QPointF(12, 727), size)
                                  << QRectF(0, 771, 26, 92);
        // A second screen to the right, its visible area above a dock.
        const QRectF second(1440, 60, 1920, 1020);
        QTest::newRow("offset screen, bottom left")
            << second << PiPCorner::BottomLeft << QRectF(QPointF(1452, 72), size) << QRectF(1440, 72, 26, 92);
        // This screen ends at x = 1440 + 1920 = 3360 and y = 60 + 1020 = 1080, so the panel lands
        // at 3360 - 12 - 176 = 3172 and 1080 - 12 - 136 = 932. Using the width and height without
        // the origin would fail here.
        QTest::newRow("offset screen, top right")
            << second << PiPCorner::TopRight << QRectF(QPointF(3172, 932), size) << QRectF(3334, 976, 26, 92);
    }

    void frames()
    {
        QFETCH(QRectF, visible);
        QFETCH(PiPCorner, corner);
        QFETCH(QRectF, panel);
        QFETCH(QRectF, tab);
        // The expected panel also supplies the size passed in, so this checks the position and
        // that the size comes back unchanged.
        QCOMPARE(PiPPlacement::frame(panel.size(), corner, visible), panel);
        QCOMPARE(PiPPlacement::tabFrame(corner, visible), tab);
    }

    void snapping_data()
    {
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<PiPCorner>("corner");

        QTest::newRow("lower left") << QPointF(100, 100) << PiPCorner::BottomLeft;
        QTest::newRow("lower right") << QPointF(1300, 100) << PiPCorner::BottomRight;
        QTest::newRow("upper left") << QPointF(100, 800) << PiPCorner::TopLeft;
        QTest::newRow("upper right") << QPointF(1300, 800) << PiPCorner::TopRight;
        // Ties go to the right and to the bottom: x = 720 counts as right, and y = 437.5 counts as
        // bottom.
        QTest::newRow("on the vertical line, upper") << QPointF(720, 800) << PiPCorner::TopRight;
        QTest::newRow("on the vertical line, lower") << QPointF(720, 100) << PiPCorner::BottomRight;
        QTest::newRow("on the horizontal line, left") << QPointF(100, 437.5) << PiPCorner::BottomLeft;
        QTest::newRow("on the horizontal line, right") << QPointF(1300, 437.5) << PiPCorner::BottomRight;
        QTest::newRow("exact centre") << QPointF(720, 437.5) << PiPCorner::BottomRight;
        QTest::newRow("just above the centre, left of it") << QPointF(719.5, 438) << PiPCorner::TopLeft;
        // A centre beyond the edges is still judged by the side of each midline it lies on, so
        // -300 is left and 2000 is top.
        QTest::newRow("outside the area") << QPointF(-300, 2000) << PiPCorner::TopLeft;
    }

    void snapping()
    {
        QFETCH(QPointF, centre);
        QFETCH(PiPCorner, corner);
        const QSizeF size(168, 128);
        // Builds the panel around the wanted centre, since snapping takes a whole frame. Centre
        // (720, 437.5) gives origin (636, 373.5); halves are exact in floating point, so the tie
        // rows really sit on the midlines.
        const QRectF panel(centre - QPointF(size.width() / 2, size.height() / 2), size);
        QCOMPARE(PiPPlacement::snappedCorner(panel, kVisible), corner);
    }

    void flipsBetweenQtAndBottomUp_data()
    {
        QTest::addColumn<QRectF>("primary");
        QTest::addColumn<QRectF>("qt");
        QTest::addColumn<QRectF>("bottomUp");

        // The flip measures from the primary screen's bottom edge: 900 - (760 + 128) = 12.
        QTest::newRow("bottom-right panel")
            << QRectF(0, 0, 1440, 900) << QRectF(1260, 760, 168, 128) << QRectF(1260, 12, 168, 128);
        QTest::newRow("top-left panel") << QRectF(0, 0, 1440, 900) << QRectF(12, 12, 168, 128)
                                        << QRectF(12, 760, 168, 128);
        // The primary's origin is taken off as well: x = 1932 - 1920 = 12, and y = (200 + 900) -
        // (212 + 92) = 796.
        QTest::newRow("primary not at the origin")
            << QRectF(1920, 200, 1440, 900) << QRectF(1932, 212, 26, 92) << QRectF(12, 796, 26, 92);
        // A result may exceed the primary's height: (1080 + 900) - (0 + 10) = 1970.
        QTest::newRow("a screen above the primary")
            << QRectF(0, 1080, 1440, 900) << QRectF(100, 0, 10, 10) << QRectF(100, 1970, 10, 10);
    }

    void flipsBetweenQtAndBottomUp()
    {
        QFETCH(QRectF, primary);
        QFETCH(QRectF, qt);
        QFETCH(QRectF, bottomUp);
        QCOMPARE(PiPPlacement::fromQt(qt, primary), bottomUp);
        // The way back has to restore the Qt rectangle exactly, so changing one direction means
        // changing the other.
        QCOMPARE(PiPPlacement::toQt(bottomUp, primary), qt);
        // A point flips as a rectangle's corner does: the bottom-up origin is Qt's bottom-left.
        QCOMPARE(PiPPlacement::pointFromQt(qt.bottomLeft(), primary), bottomUp.topLeft());
    }
};

// These checks only do geometry on value types, so no application object is created.
QTEST_APPLESS_MAIN(PiPPlacementTest)
#include "tst_PiPPlacement.moc"
