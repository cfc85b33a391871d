// Where the pod ready card opens, over arrangements of screens and saved places.

#include "UI/PodReady/PodReadyPlacement.h"

#include <QTest>

using PodReadyPlacement::Screens;

// Lets the test table carry these types in its columns.
Q_DECLARE_METATYPE(std::optional<QRect>)
Q_DECLARE_METATYPE(std::optional<QPoint>)
Q_DECLARE_METATYPE(Screens)

namespace {

const QSize kCard(300, 180);
// A laptop below a top bar, and an external screen to its right.
const QRect kLaptop(0, 27, 1920, 1053);
// Begins at x = 1920, exactly where the laptop's screen ends.
const QRect kExternal(1920, 0, 2560, 1440);

} // namespace

// The origin depends only on the card's size, the saved frame and the screens, so one table of
// rows covers it.
class PodReadyPlacementTest : public QObject {
    Q_OBJECT

private slots:
    void origin_data()
    {
        QTest::addColumn<Screens>("screens");
        QTest::addColumn<std::optional<QRect>>("saved");
        QTest::addColumn<std::optional<QPoint>>("origin");

        const Screens laptop{{kLaptop}, kLaptop};
        const Screens both{{kLaptop, kExternal}, kLaptop};
        // 1920 - 300 - 16 = 1604 and 27 + 16 = 43, the fallback place that later rows expect too.
        QTest::newRow("first card: primary's top right, inset")
            << laptop << std::optional<QRect>() << std::optional(QPoint(1920 - 300 - 16, 27 + 16));
        QTest::newRow("saved place on a screen")
            << laptop << std::optional(QRect(200, 300, 300, 180)) << std::optional(QPoint(200, 300));
        // 120 × 80 pixels are still on the screen, which is enough: the place is kept as it is,
        // not pushed inwards.
        QTest::newRow("saved place partly off the screen")
            << laptop << std::optional(QRect(1800, 1000, 300, 180)) << std::optional(QPoint(1800, 1000));
        QTest::newRow("saved place on the external screen")
            << both << std::optional(QRect(3000, 500, 300, 180)) << std::optional(QPoint(3000, 500));
        // x = 3000 lies past the laptop's right edge at 1920, so the saved place is dropped.
        QTest::newRow("external screen unplugged")
            << laptop << std::optional(QRect(3000, 500, 300, 180)) << std::optional(QPoint(1604, 43));
        // Covers y from 0 to 26 while the screen starts at 27: touching is not overlapping.
        QTest::newRow("saved place only under the top bar")
            << laptop << std::optional(QRect(500, 0, 300, 27)) << std::optional(QPoint(1604, 43));
        QTest::newRow("primary second in the list")
            << Screens{{kExternal, kLaptop}, kLaptop} << std::optional<QRect>() << std::optional(QPoint(1604, 43));
        // 1920 + 2560 - 300 - 16 = 4164.
        QTest::newRow("no primary: the first screen")
            << Screens{{kExternal, kLaptop}, std::nullopt} << std::optional<QRect>()
            << std::optional(QPoint(1920 + 2560 - 300 - 16, 16));
        QTest::newRow("no screen at all") << Screens{} << std::optional<QRect>() << std::optional<QPoint>();
        // A saved place alone gives no origin; some screen must hold it.
        QTest::newRow("no screen, a saved place")
            << Screens{} << std::optional(QRect(200, 300, 300, 180)) << std::optional<QPoint>();
    }

    void origin()
    {
        QFETCH(Screens, screens);
        QFETCH(std::optional<QRect>, saved);
        QFETCH(std::optional<QPoint>, origin);
        QCOMPARE(PodReadyPlacement::origin(kCard, saved, screens), origin);
    }
};

// Only geometry is computed, so no application object is needed.
QTEST_APPLESS_MAIN(PodReadyPlacementTest)
#include "tst_PodReadyPlacement.moc"
