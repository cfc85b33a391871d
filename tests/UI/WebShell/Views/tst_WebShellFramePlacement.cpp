// Where the web-app window opens: a saved frame only where it fits the screen it lands on,
// decorations included; a first opening that keeps its title bar on a small screen; what
// reads as a saved frame.

#include "UI/WebShell/Views/WebShellFramePlacement.h"

#include <QTest>

#include <limits>

using Frame = WebShellFramePlacement::Frame;

// Lets the optional frame be a column type of the test tables; it has to stand at global scope,
// before the first addColumn() that uses it.
Q_DECLARE_METATYPE(std::optional<WebShellFramePlacement::Frame>)

namespace {

// Higher than kLaptop's 800, so a first opening there has to shrink.
const QSize kInitial(1280, 820);
const QSize kMinimum(720, 480);
// What openbox adds around a window here: a one-pixel border and a title bar.
const QMargins kOpenbox(1, 22, 1, 1);
const QRect kLaptop(0, 0, 1280, 800);
// Begins where kLaptop ends, at x = 1280, so a frame can lie across both.
const QRect kWide(1280, 0, 1920, 1050);

} // namespace

// Two independent tables: place() turns a saved frame and the screens into the rectangle to open
// at, and read() decides whether a stored value is a frame at all.
class WebShellFramePlacementTest : public QObject {
    Q_OBJECT

private slots:
    // Areas are given without decorations. A saved frame brings its own margins, and these must
    // fit on the screen as well.
    void place_data()
    {
        QTest::addColumn<std::optional<Frame>>("saved");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QRect>("area");

        const QList<QRect> laptop{kLaptop};
        const QList<QRect> both{kLaptop, kWide};
        // Room is left for decorations not yet known: 8 at the left, right and bottom and 40 at
        // the top, so 1280 - 16 = 1264 wide and 800 - 48 = 752 high.
        QTest::newRow("first opening on a screen lower than the window")
            << std::optional<Frame>() << laptop << QRect(8, 40, 1264, 752);
        // x is (1920 - 1280) / 2 = 320 and y is 30 + (1050 - 820) / 2 = 145; the screen's own top
        // of 30 counts.
        QTest::newRow("first opening on a large screen: centred")
            << std::optional<Frame>() << QList<QRect>{QRect(0, 30, 1920, 1050)} << QRect(320, 145, 1280, 820);
        QTest::newRow("a frame that fits stays")
            << std::optional(Frame{QRect(100, 60, 900, 600), kOpenbox}) << laptop << QRect(100, 60, 900, 600);
        // What the saved frame had drifted to: taller than the screen, its title bar above it.
        QTest::newRow("a frame taller than the screen, above its top")
            << std::optional(Frame{QRect(0, -10, 1280, 829), kOpenbox}) << laptop << QRect(1, 22, 1278, 777);
        // The size is kept and only the position changes: 1280 - 1 - 800 = 479 and 800 - 1 - 500 =
        // 299, where each 1 is the border.
        QTest::newRow("a frame hanging off the right and bottom is moved in")
            << std::optional(Frame{QRect(900, 500, 800, 500), kOpenbox}) << laptop << QRect(479, 299, 800, 500);
        QTest::newRow("a frame on the second screen stays there")
            << std::optional(Frame{QRect(1500, 100, 1280, 820), kOpenbox}) << both << QRect(1500, 100, 1280, 820);
        // Only 80 of its 1280 columns lie on the laptop screen. On the wide one it moves right to
        // 1280 + 1 = 1281 and up to 1050 - 1 - 820 = 229.
        QTest::newRow("a frame mostly on the second screen is fitted to it")
            << std::optional(Frame{QRect(1200, 400, 1280, 820), kOpenbox}) << both << QRect(1281, 229, 1280, 820);
        // It overlaps no screen, so it is fitted to the primary one with its size kept: 1280 - 1 -
        // 1000 = 279 and 800 - 1 - 700 = 99.
        QTest::newRow("a frame of a screen that is gone comes to the primary one")
            << std::optional(Frame{QRect(3300, 200, 1000, 700), kOpenbox}) << laptop << QRect(279, 99, 1000, 700);
        // The minimum size wins over fitting, so the window runs off the right and bottom, while
        // its left border and title bar start at the screen's corner.
        QTest::newRow("a screen smaller than the minimum: the title bar stays on it")
            << std::optional(Frame{QRect(50, 50, 800, 600), kOpenbox}) << QList<QRect>{QRect(0, 0, 640, 400)}
            << QRect(1, 22, 720, 480);
    }

    void place()
    {
        QFETCH(std::optional<Frame>, saved);
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, area);
        // The first screen of each row serves as the primary one.
        QCOMPARE(WebShellFramePlacement::place(saved, kInitial, kMinimum, screens, screens.first()), area);
    }

    void read_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<std::optional<Frame>>("frame");

        // The negative x is deliberate input: reading does not judge whether a frame is on a
        // screen, which is left to place().
        const Frame frame{QRect(-20, 30, 1000, 700), kOpenbox};
        const QVariantMap written = WebShellFramePlacement::write(frame);
        // Changes one key in a copy of a valid map, so that each row built with it is refused or
        // accepted for that key alone.
        const auto with = [&written](const char *key, QVariant value) {
            QVariantMap changed = written;
            changed.insert(QString::fromLatin1(key), value);
            return QVariant(changed);
        };
        QTest::newRow("as written") << QVariant(written) << std::optional(frame);
        QTest::newRow("numbers read back as doubles") << with("width", 1000.0) << std::optional(frame);
        // The form the window used to keep: Qt's own geometry bytes.
        QTest::newRow("the older form") << QVariant(QByteArray("\x01\xd9\xd0\xcb\x00\x03", 6))
                                        << std::optional<Frame>();
        QVariantMap missing = written;
        missing.remove(QStringLiteral("bottom"));
        QTest::newRow("a missing side") << QVariant(missing) << std::optional<Frame>();
        // QVariant would convert this text to 12, so the stored type has to be checked, not just
        // the conversion.
        QTest::newRow("a text") << with("x", QStringLiteral("12")) << std::optional<Frame>();
        QTest::newRow("no height") << with("height", 0) << std::optional<Frame>();
        // NaN compares false with every bound, so a check that only looks for values out of range
        // would let it through.
        QTest::newRow("not a number") << with("y", std::numeric_limits<double>::quiet_NaN()) << std::optional<Frame>();
        // Too large for the int coordinates of a QRect, so it must be refused before it is
        // converted.
        QTest::newRow("beyond any screen") << with("x", 1e12) << std::optional<Frame>();
        QTest::newRow("negative decorations") << with("left", -1) << std::optional<Frame>();
        QTest::newRow("decorations no window manager draws") << with("top", 900) << std::optional<Frame>();
    }

    void read()
    {
        QFETCH(QVariant, stored);
        QFETCH(std::optional<Frame>, frame);
        QCOMPARE(WebShellFramePlacement::read(stored), frame);
    }
};

QTEST_GUILESS_MAIN(WebShellFramePlacementTest)
#include "tst_WebShellFramePlacement.moc"
