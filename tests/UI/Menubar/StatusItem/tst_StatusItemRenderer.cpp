#include "UI/Menubar/StatusItem/StatusItemRenderer.h"

#include "Config/ResourceBundle.h"
#include "UI/Menubar/Theme/MenubarTheme.h"
#include "UI/Theme/FontRegistration.h"
#include "support/LogCapture.h"
#include "support/Screenshots.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QPainter>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

using P = StatusItemPresentation;
using R = StatusItemRenderer;

Q_DECLARE_METATYPE(StatusItemPresentation)

namespace {

// The icon is drawn on a 22-unit grid, its marks with a halo of 1 unit; written out so that a
// figure changed by mistake in the renderer fails here.
constexpr double kGrid = 22;
constexpr double kHaloWidth = 1;

QDir bundle()
{
    return QDir(qEnvironmentVariable("WENDELBROOK_TEST_RESOURCES") + QLatin1Char('/') + ResourceBundle::bundleName());
}

// Grid point (x, y) of a rendered image, for any size.
QColor at(const QImage &image, double x, double y)
{
    const double scale = image.width() / kGrid;
    return image.pixelColor(int(x * scale), int(y * scale));
}

bool isNear(const QColor &a, const QColor &b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

int countPixels(const QImage &image, const std::function<bool(const QColor &)> &accept, QRect area = {})
{
    if (area.isNull())
        area = image.rect();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += accept(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}

bool opaque(const QColor &c)
{
    return c.alpha() > 128;
}

bool sameRows(const QImage &a, const QImage &b, int from, int to)
{
    for (int y = from; y < to; ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

P countdown(const QString &text)
{
    return P::timer(text);
}

// Panels of the two kinds tray icons sit on.
const QColor kDarkPanel(0x1e, 0x1e, 0x1e);
const QColor kLightPanel(0xf0, 0xf0, 0xf0);

QImage onPanel(const QImage &icon, const QColor &panel)
{
    QImage composed(icon.size(), QImage::Format_ARGB32);
    composed.fill(panel);
    QPainter painter(&composed);
    painter.drawImage(0, 0, icon);
    painter.end();
    return composed;
}

double luminance(const QColor &c)
{
    return 0.2126 * c.red() + 0.7152 * c.green() + 0.0722 * c.blue();
}

// Pixels of `area` (grid units; the whole icon when empty) whose luminance differs from the
// panel's by `contrast` or more: what the eye has to make the shape out with.
int standingOut(const QImage &icon, const QColor &panel, const QRectF &area, int contrast)
{
    const QImage composed = onPanel(icon, panel);
    const double scale = icon.width() / kGrid;
    const QRect pixels =
        area.isEmpty() ? composed.rect() : QRectF(area.topLeft() * scale, area.size() * scale).toAlignedRect();
    return countPixels(
        composed, [&](const QColor &c) { return std::abs(luminance(c) - luminance(panel)) >= contrast; },
        pixels.intersected(composed.rect()));
}

// Threads of Qt's thread pools alive in this process, found by the name the pools give them.
int pooledThreads()
{
    int pooled = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("Thread (pooled)"))
            ++pooled;
    }
    return pooled;
}

} // namespace

class TestStatusItemRenderer : public QObject {
    Q_OBJECT

    std::optional<R> m_renderer;

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("WENDELBROOK_TEST_RESOURCES"))
            QSKIP("WENDELBROOK_TEST_RESOURCES is not set (run through ctest)");
        FontRegistration::registerFonts(FontRegistration::fontsURL(bundle()));
        QFont mono(MenubarTheme::monoFamilyName());
        QCOMPARE(QFontInfo(mono).family(), MenubarTheme::monoFamilyName());
        m_renderer.emplace(bundle());
        QVERIFY(m_renderer->hasLogo());
    }

    void ringStep_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<int>("step");
        QTest::newRow("start") << 0.0 << 0;
        QTest::newRow("half") << 0.5 << 60;
        QTest::newRow("full") << 1.0 << 120;
        QTest::newRow("rounded up") << 0.996 << 120;
        QTest::newRow("rounded down") << 0.9955 << 119;
        QTest::newRow("above one") << 1.7 << 120;
        QTest::newRow("negative") << -0.2 << 0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 120;
    }
    void ringStep()
    {
        QFETCH(double, progress);
        QFETCH(int, step);
        QCOMPARE(R::ringStep(progress), step);
    }

    void ringSweepNeverBelowTenDegrees()
    {
        QCOMPARE(R::ringSweepDegrees(0), 10.0);
        QCOMPARE(R::ringSweepDegrees(1.0 / 120), 10.0);
        QCOMPARE(R::ringSweepDegrees(0.5), 180.0);
        QCOMPARE(R::ringSweepDegrees(1), 360.0);
    }

    void countdownLayoutKeepsDigitsLargeAndClearOfMarks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("marks");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("pomo") << "25:00" << false << QStringList{"25", "00"};
        QTest::newRow("pomo with marks") << "25:00" << true << QStringList{"25", "00"};
        QTest::newRow("past 99 minutes") << "100:00" << true << QStringList{"100", "00"};
        QTest::newRow("not a countdown") << "--" << false << QStringList{"--"};
        QTest::newRow("empty minutes") << ":05" << false << QStringList{":05"};
    }
    void countdownLayoutKeepsDigitsLargeAndClearOfMarks()
    {
        QFETCH(QString, text);
        QFETCH(bool, marks);
        QFETCH(QStringList, rows);
        const R::CountdownLayout layout = R::countdownLayout(text, marks);
        QCOMPARE(layout.rows, rows);
        QCOMPARE(layout.boxes.size(), rows.size());
        const QRectF grid(0, 0, kGrid, kGrid);
        for (int i = 0; i < layout.boxes.size(); ++i) {
            const QRectF box = layout.boxes[i];
            QVERIFY(grid.contains(box));
            QVERIFY2(box.height() >= 9, "digits shorter than 9 px are not legible at 22 px");
            if (marks) {
                QVERIFY(!box.intersects(R::Marks::badge()));
                QVERIFY(!box.intersects(R::Marks::countdownShared()));
            }
            if (i > 0)
                QVERIFY(box.top() >= layout.boxes[i - 1].bottom());
        }
    }

    // Only the seconds row changes from one second to the next, only the minutes row when
    // a minute ends on :00, and each tick is visible at 22 px.
    void countdownPixelsChangeEachSecond()
    {
        const QImage a = m_renderer->image(countdown("24:59"), true, 22);
        const QImage b = m_renderer->image(countdown("24:58"), true, 22);
        QVERIFY(a != b);
        QVERIFY(sameRows(a, b, 0, 11));
        QVERIFY(!sameRows(a, b, 11, 22));

        const QImage c = m_renderer->image(countdown("25:00"), true, 22);
        QVERIFY(!sameRows(a, c, 0, 11));

        // The digits are drawn, in the label colour, filling much of each half.
        QVERIFY(countPixels(a, opaque, QRect(0, 0, 22, 11)) > 25);
        QVERIFY(countPixels(a, opaque, QRect(0, 11, 22, 11)) > 25);
    }

    // A renderer keeps what it measured and composed from one second to the next; the picture
    // of a countdown must not depend on what it drew before (other digits, sizes, panels,
    // marks, a three-digit minute).
    void countdownIsTheSameWhateverCameBefore()
    {
        const QList<P> states{countdown("07:48"), P::shared(countdown("07:48")), P::onBreak(countdown("100:00"))};
        const QList<R::Panel> panels{R::Panel{false, true}, R::Panel{true, false}};
        R warm(bundle());
        for (const QString &text : {"88:88", "100:00", "00:00", "59:11"}) {
            for (const R::Panel panel : panels)
                warm.icon(P::badged(P::shared(countdown(text))), panel);
        }
        for (const P &state : states) {
            for (const R::Panel panel : panels) {
                for (int size : R::kSizes) {
                    R fresh(bundle());
                    QCOMPARE(warm.image(state, panel, size), fresh.image(state, panel, size));
                    warm.image(countdown("12:34"), R::Panel{!panel.dark, !panel.guessed}, 64);
                }
            }
        }
    }

    // The face's dotted zero turns into an 8 at this size; ours is open in the middle.
    void zerosAreOpen()
    {
        for (int size : R::kSizes) {
            const QImage image = m_renderer->image(countdown("00:00"), false, size);
            const double cell = (size / kGrid) * 7; // one digit cell, in pixels at this size
            for (int column : {0, 1}) {
                const QColor middle =
                    image.pixelColor(int(size / 2.0 - cell + cell * (column + 0.5)), int(size * 5.5 / kGrid));
                QVERIFY2(middle.alpha() < 90,
                         qPrintable(QString("%1 px, column %2: alpha %3").arg(size).arg(column).arg(middle.alpha())));
            }
        }
    }

    void countdownFollowsPanelAndBreak()
    {
        const auto brightest = [](const QImage &image) {
            int best = -1;
            QColor colour;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (c.alpha() > best) {
                        best = c.alpha();
                        colour = c;
                    }
                }
            return colour;
        };
        const QColor onDark = brightest(m_renderer->image(countdown("25:00"), true, 44));
        const QColor onLight = brightest(m_renderer->image(countdown("25:00"), false, 44));
        QVERIFY(onDark.lightness() > 200);
        QVERIFY(onLight.lightness() < 60);
        for (bool dark : {true, false}) {
            const QColor onBreak = brightest(m_renderer->image(P::onBreak(countdown("04:59")), dark, 44));
            QVERIFY2(isNear(onBreak, MenubarTheme::trayBreak(dark), 12), qPrintable(onBreak.name()));
        }
    }

    // The ring starts at the top and runs clockwise; at 0 only the 10-degree arc shows.
    void ringGrowsClockwiseFromTheTop()
    {
        const auto isFill = [](const QColor &c) { return c.alpha() > 160 && isNear(c, R::ringFill()); };
        int previous = -1;
        for (double progress : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            const QImage image = m_renderer->image(P::ring(progress), true, 64);
            const int filled = countPixels(image, isFill);
            QVERIFY2(filled > previous, qPrintable(QString::number(progress)));
            previous = filled;
        }
        const QImage start = m_renderer->image(P::ring(0), true, 22);
        QVERIFY(isFill(at(start, 11.5, 2.5))); // top, just clockwise of it
        QVERIFY(!isFill(at(start, 19.5, 11))); // three o'clock: track only
        QVERIFY(at(start, 19.5, 11).alpha() > 0);
        QVERIFY(!isFill(at(start, 9.5, 2.5))); // just anticlockwise of the top
        const QImage quarter = m_renderer->image(P::ring(0.3), true, 22);
        QVERIFY(isFill(at(quarter, 19.5, 11)));
        QVERIFY(!isFill(at(quarter, 11, 19.5)));
        const QImage full = m_renderer->image(P::ring(1), true, 22);
        QVERIFY(isFill(at(full, 11, 19.5)));
        QVERIFY(isFill(at(full, 2.5, 11)));
        QCOMPARE(at(full, 11, 11).alpha(), 0);
    }

    void ringsAreCachedPerStepAndMode()
    {
        R renderer(bundle());
        const QIcon a = renderer.ringIcon(0.5, false, true);
        QCOMPARE(renderer.ringIcon(0.502, false, true).cacheKey(), a.cacheKey()); // 60.24 → step 60
        QVERIFY(renderer.ringIcon(0.51, false, true).cacheKey() != a.cacheKey()); // step 61
        const QIcon pomo = renderer.ringIcon(0.25, false, true);
        const QIcon onBreak = renderer.ringIcon(0.25, true, true);
        QVERIFY(pomo.cacheKey() != onBreak.cacheKey());
        // Each mode keeps its own last ring.
        QCOMPARE(renderer.ringIcon(0.25, false, true).cacheKey(), pomo.cacheKey());
        QCOMPARE(renderer.ringIcon(0.25, true, true).cacheKey(), onBreak.cacheKey());
        // A new appearance draws anew, and so does a guessed panel.
        QVERIFY(renderer.ringIcon(0.25, false, false).cacheKey() != pomo.cacheKey());
        const QIcon guessed = renderer.ringIcon(0.25, false, R::Panel{true, true});
        QVERIFY(guessed.cacheKey() != renderer.ringIcon(0.25, false, true).cacheKey());
        // The plain ring presentation hands out the cached icon itself.
        QCOMPARE(renderer.icon(P::ring(0.25), false).cacheKey(), renderer.ringIcon(0.25, false, false).cacheKey());
        QCOMPARE(renderer.icon(P::onBreak(P::ring(0.25)), false).cacheKey(),
                 renderer.ringIcon(0.25, true, false).cacheKey());
    }

    void breakRingUsesTheBreakColour()
    {
        const QImage image = m_renderer->image(P::onBreak(P::ring(1)), true, 22);
        QVERIFY(isNear(at(image, 11, 19.5), MenubarTheme::trayBreak(true), 20));
    }

    void marksAppearInTheirCorners_data()
    {
        QTest::addColumn<StatusItemPresentation>("plain");
        QTest::addColumn<StatusItemPresentation>("marked");
        QTest::addColumn<QPointF>("where");
        QTest::addColumn<QString>("colour"); // "badge" or "label"
        QTest::newRow("update on the logo") << P::logo() << P::badged(P::logo()) << QPointF(19, 3) << "badge";
        QTest::newRow("update on a ring") << P::ring(0.4) << P::badged(P::ring(0.4)) << QPointF(19, 3) << "badge";
        QTest::newRow("update on a countdown")
            << countdown("12:34") << P::badged(countdown("12:34")) << QPointF(19, 3) << "badge";
        QTest::newRow("shared ring") << P::ring(0.4) << P::shared(P::ring(0.4)) << QPointF(11, 11) << "label";
        QTest::newRow("shared countdown")
            << countdown("12:34") << P::shared(countdown("12:34")) << QPointF(19, 11) << "label";
        QTest::newRow("friend focusing") << P::logo() << P::friendFocusing() << QPointF(18, 18) << "label";
    }
    void marksAppearInTheirCorners()
    {
        QFETCH(StatusItemPresentation, plain);
        QFETCH(StatusItemPresentation, marked);
        QFETCH(QPointF, where);
        QFETCH(QString, colour);
        for (bool dark : {true, false}) {
            const QColor expected = colour == "badge" ? R::badgeFill() : R::labelColor(dark);
            for (int size : R::kSizes) {
                const QColor before = at(m_renderer->image(plain, dark, size), where.x(), where.y());
                const QColor after = at(m_renderer->image(marked, dark, size), where.x(), where.y());
                QVERIFY2(!isNear(before, expected, 10) || before.alpha() < 128, qPrintable(before.name()));
                QVERIFY2(isNear(after, expected, 12) && after.alpha() > 200,
                         qPrintable(QString("%1 px: %2").arg(size).arg(after.name(QColor::HexArgb))));
            }
        }
    }

    // The friend mark sits in a clear ring cut out of the logo, so it reads on any logo.
    void friendMarkIsCutOutOfTheLogo()
    {
        const QImage logo = m_renderer->image(P::logo(), true, 44);
        const QImage marked = m_renderer->image(P::friendFocusing(), true, 44);
        QVERIFY(at(logo, 14.5, 18).alpha() > 200);
        QCOMPARE(at(marked, 14.5, 18).alpha(), 0);
    }

    // With every mark, the break-coloured digits stay left of the mark column.
    void everyMarkOnACountdown()
    {
        const P all = P::badged(P::shared(P::onBreak(countdown("100:00"))));
        for (bool dark : {true, false}) {
            const QImage image = m_renderer->image(all, dark, 22);
            QVERIFY(isNear(at(image, 19, 3), R::badgeFill(), 12));
            QVERIFY(isNear(at(image, 19, 11), R::labelColor(dark), 12));
            const int breakPixels = countPixels(image, [dark](const QColor &c) {
                return c.alpha() > 128 && isNear(c, MenubarTheme::trayBreak(dark), 30);
            });
            QVERIFY(breakPixels > 30);
            // Nothing else in the mark column.
            const auto inMarkColumn = [&](int x, int y) {
                const QPointF centre(x + 0.5, y + 0.5);
                return R::Marks::badge().adjusted(-1, -1, 1, 1).contains(centre)
                    || R::Marks::countdownShared().adjusted(-1, -1, 1, 1).contains(centre);
            };
            for (int y = 0; y < 22; ++y)
                for (int x = 16; x < 22; ++x)
                    if (!inMarkColumn(x, y))
                        QVERIFY2(image.pixelColor(x, y).alpha() == 0, qPrintable(QString("%1,%2").arg(x).arg(y)));
        }
    }

    void darkAndLightDiffer_data()
    {
        QTest::addColumn<StatusItemPresentation>("presentation");
        QTest::newRow("countdown") << countdown("25:00");
        QTest::newRow("ring") << P::ring(0.3);
        QTest::newRow("break ring") << P::onBreak(P::ring(0.3));
        QTest::newRow("friend") << P::friendFocusing();
        QTest::newRow("shared ring") << P::shared(P::ring(0.3));
    }
    void darkAndLightDiffer()
    {
        QFETCH(StatusItemPresentation, presentation);
        QVERIFY(m_renderer->image(presentation, true, 22) != m_renderer->image(presentation, false, 22));
    }

    // Where the host says nothing of its panel, the theme's guess may be wrong (a dark top
    // bar under a light theme is common): every state must still read on both panels.
    void guessedPanelReadsOnEither_data()
    {
        QTest::addColumn<StatusItemPresentation>("presentation");
        QTest::addColumn<QRectF>("area");  // where the label-coloured shape is; empty: all of it
        QTest::addColumn<int>("least");    // pixels standing out at 22 px
        QTest::addColumn<int>("contrast"); // in luminance, 0 to 255
        QTest::newRow("countdown") << countdown("25:00") << QRectF() << 40 << 90;
        QTest::newRow("break countdown") << P::onBreak(countdown("04:59")) << QRectF() << 40 << 90;
        QTest::newRow("countdown, every mark") << P::badged(P::shared(countdown("12:34"))) << QRectF() << 40 << 90;
        // A mark with the room its halo takes around it.
        const auto withHalo = [](const QRectF &mark) {
            return mark.adjusted(-kHaloWidth, -kHaloWidth, kHaloWidth, kHaloWidth);
        };
        QTest::newRow("shared mark beside the digits")
            << P::shared(countdown("12:34")) << withHalo(R::Marks::countdownShared()) << 8 << 90;
        QTest::newRow("shared mark in the ring")
            << P::shared(P::ring(0.4)) << withHalo(R::Marks::ringShared()) << 6 << 90;
        QTest::newRow("friend mark") << P::friendFocusing() << withHalo(R::Marks::friendDot()) << 6 << 90;
        // The track is a faint guide: it need only show.
        QTest::newRow("ring track") << P::ring(0.25) << QRectF(0, 11, 11, 11) << 8 << 40;
    }
    void guessedPanelReadsOnEither()
    {
        QFETCH(StatusItemPresentation, presentation);
        QFETCH(QRectF, area);
        QFETCH(int, least);
        QFETCH(int, contrast);
        for (bool themeDark : {false, true}) {
            for (int size : {22, 44}) {
                const QImage icon = m_renderer->image(presentation, R::Panel{themeDark, true}, size);
                const int scaled = least * (size / 22) * (size / 22);
                for (const QColor &panel : {kDarkPanel, kLightPanel}) {
                    const int count = standingOut(icon, panel, area, contrast);
                    QVERIFY2(count >= scaled,
                             qPrintable(QStringLiteral("%1 theme, %2 panel, %3 px: %4 pixels stand out, want %5")
                                            .arg(themeDark ? "dark" : "light", panel == kDarkPanel ? "dark" : "light")
                                            .arg(size)
                                            .arg(count)
                                            .arg(scaled)));
                }
            }
        }
    }

    // A panel the host describes gets the plain drawing: no halo, nothing outside the shapes.
    void knownPanelHasNoHalo()
    {
        const QImage known = m_renderer->image(countdown("25:00"), R::Panel{false, false}, 22);
        const QImage guessed = m_renderer->image(countdown("25:00"), R::Panel{false, true}, 22);
        QCOMPARE(known, m_renderer->image(countdown("25:00"), false, 22));
        QVERIFY(countPixels(guessed, opaque) > countPixels(known, opaque));
        QVERIFY(isNear(at(guessed, 3.5, 11), R::haloColor(false), 30) || at(guessed, 3.5, 11).alpha() == 0);
    }

    // The tray item is drawn every second of a pomo: no drawing may hand work to Qt's
    // thread pool (which starts threads for large enough fills and keeps them a while).
    void drawingStartsNoThread()
    {
        // No pooled thread may be left from earlier drawing (waitForDone() ends them), and one
        // started now must outlive the drawing, so that the count afterwards shows it.
        QThreadPool &pool = *QThreadPool::globalInstance();
        pool.waitForDone();
        QTRY_COMPARE(pooledThreads(), 0);
        const int expiry = pool.expiryTimeout();
        pool.setExpiryTimeout(std::max(expiry, 600'000));
        const auto restoreExpiry = qScopeGuard([&pool, expiry] { pool.setExpiryTimeout(expiry); });
        R renderer(bundle());
        const QList<P> states{countdown("25:00"),
                              countdown("100:00"),
                              P::onBreak(countdown("04:59")),
                              P::badged(P::shared(countdown("12:34"))),
                              P::ring(0.4),
                              P::shared(P::ring(0.7)),
                              P::onBreak(P::ring(0.6)),
                              P::logo(),
                              P::friendFocusing(),
                              P::badged(P::logo())};
        for (const P &state : states) {
            for (bool dark : {false, true}) {
                for (bool guessed : {false, true})
                    renderer.icon(state, R::Panel{dark, guessed});
            }
        }
        for (int second = 0; second < 120; ++second)
            renderer.icon(
                countdown(QStringLiteral("%1:%2").arg(24 - second / 60).arg(59 - second % 60, 2, 10, QLatin1Char('0'))),
                R::Panel{false, true});
        QCOMPARE(pooledThreads(), 0);
    }

    // The same picture comes back as the same icon, so the tray host is sent nothing new.
    void samePictureSameIcon()
    {
        R renderer(bundle());
        const R::Panel panel{true, true};
        const QIcon icon = renderer.icon(P::shared(countdown("12:34")), panel);
        QCOMPARE(renderer.icon(P::shared(countdown("12:34")), panel).cacheKey(), icon.cacheKey());
        QVERIFY(renderer.icon(P::shared(countdown("12:33")), panel).cacheKey() != icon.cacheKey());
        QVERIFY(renderer.icon(P::shared(countdown("12:33")), R::Panel{false, true}).cacheKey() != icon.cacheKey());
        // A ring moves in steps of 3 degrees.
        const QIcon ring = renderer.icon(P::shared(P::ring(0.5)), panel);
        QCOMPARE(renderer.icon(P::shared(P::ring(0.502)), panel).cacheKey(), ring.cacheKey());
        QVERIFY(renderer.icon(P::shared(P::ring(0.51)), panel).cacheKey() != ring.cacheKey());
    }

    void iconCarriesEverySize()
    {
        const QIcon icon = m_renderer->icon(P::badged(countdown("25:00")), true);
        QList<int> widths;
        for (const QSize &size : icon.availableSizes())
            widths << size.width();
        std::sort(widths.begin(), widths.end());
        QCOMPARE(widths, (QList<int>{22, 44, 64}));
    }

    void missingLogoFallsBackToTheTimerGlyph_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::newRow("no files") << QStringList{};
        QTest::newRow("no @2x") << QStringList{"menubar-icon.png"};
        QTest::newRow("no 1x") << QStringList{"menubar-icon@2x.png"};
        QTest::newRow("unreadable @2x") << QStringList{"menubar-icon.png", "broken:menubar-icon@2x.png"};
    }
    void missingLogoFallsBackToTheTimerGlyph()
    {
        QFETCH(QStringList, files);
        QTemporaryDir folder;
        for (const QString &entry : files) {
            if (entry.startsWith("broken:")) {
                QFile file(folder.filePath(entry.mid(7)));
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write("not an image");
            } else {
                QVERIFY(QFile::copy(bundle().filePath(entry), folder.filePath(entry)));
            }
        }
        LogCapture log;
        R renderer{QDir(folder.path())};
        QVERIFY(!renderer.hasLogo());
        QCOMPARE(log.texts("menubar", Logger::LogLevel::Warning),
                 QStringList{"menubar-icon not found, using the timer symbol"});
        // The glyph stands in for the logo, in the panel's label colour, with the friend mark too.
        const QImage glyph = renderer.image(P::logo(), true, 22);
        QVERIFY(countPixels(glyph, opaque) > 40);
        QVERIFY(glyph != m_renderer->image(P::logo(), true, 22));
        QVERIFY(renderer.image(P::friendFocusing(), true, 22) != glyph);
        renderer.image(P::logo(), true, 44);
        QCOMPARE(log.texts("menubar", Logger::LogLevel::Warning).size(), 1);
    }

    void noResourceFolderFallsBackToo()
    {
        LogCapture log;
        R renderer{std::optional<QDir>()};
        QVERIFY(!renderer.hasLogo());
        QCOMPARE(log.texts("menubar", Logger::LogLevel::Warning).size(), 1);
    }

    // Every state as the tray shows it where the host says nothing of its panel (all hosts
    // we know), for each theme's guess on a panel of each kind: PNG files for a reviewer, a
    // sheet of them enlarged four times (a row per state: light theme on a light and a dark
    // panel, dark theme on a dark and a light panel, each at 22, 44 and 64 px), and the same
    // at 22 and 44 px, true size, compared with its reference.
    void writesGallery()
    {
        const QString root = qEnvironmentVariableIsSet("WENDELBROOK_TEST_OUTPUT")
            ? qEnvironmentVariable("WENDELBROOK_TEST_OUTPUT")
            : QDir::currentPath();
        QDir out(root + QStringLiteral("/status-item"));
        QVERIFY(out.mkpath(QStringLiteral(".")));
        const QList<std::pair<QString, P>> states{
            {"logo", P::logo()},
            {"friend-focusing", P::friendFocusing()},
            {"friend-focusing-update", P::badged(P::friendFocusing())},
            {"countdown-25-00", countdown("25:00")},
            {"countdown-00-59", countdown("00:59")},
            {"countdown-100-00", countdown("100:00")},
            {"countdown-update", P::badged(countdown("12:34"))},
            {"countdown-shared", P::shared(countdown("12:34"))},
            {"countdown-break", P::onBreak(countdown("04:59"))},
            {"countdown-every-mark", P::badged(P::shared(P::onBreak(countdown("04:59"))))},
            {"ring-0", P::ring(0)},
            {"ring-40", P::ring(0.4)},
            {"ring-100", P::ring(1)},
            {"ring-shared", P::shared(P::ring(0.4))},
            {"ring-break", P::onBreak(P::ring(0.6))},
            {"ring-every-mark", P::badged(P::shared(P::onBreak(P::ring(0.6))))},
        };
        struct Column {
            bool themeDark;
            QColor panel;
        };
        const QList<Column> columns{{false, kLightPanel}, {false, kDarkPanel}, {true, kDarkPanel}, {true, kLightPanel}};

        const auto sheet = [&](const QList<int> &sizes, int zoom) {
            const int step = sizes.last() * zoom + 8;
            QImage image(int(columns.size() * sizes.size()) * step, int(states.size()) * step, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            for (int row = 0; row < states.size(); ++row) {
                int x = 0;
                for (const Column &column : columns) {
                    for (int size : sizes) {
                        const QRect target(x * step, row * step, size * zoom, size * zoom);
                        painter.fillRect(target, column.panel);
                        painter.drawImage(
                            target, m_renderer->image(states[row].second, R::Panel{column.themeDark, true}, size));
                        ++x;
                    }
                }
            }
            painter.end();
            return image;
        };

        for (const auto &[name, presentation] : states) {
            for (bool themeDark : {true, false}) {
                for (int size : R::kSizes) {
                    const QString file =
                        QStringLiteral("%1-%2-%3.png").arg(name, themeDark ? "dark" : "light").arg(size);
                    QVERIFY(m_renderer->image(presentation, R::Panel{themeDark, true}, size).save(out.filePath(file)));
                }
            }
        }
        QVERIFY(
            sheet(QList<int>(R::kSizes.begin(), R::kSizes.end()), 4).save(out.filePath(QStringLiteral("sheet.png"))));
        qInfo("Status item gallery written to %s", qPrintable(out.absolutePath()));

        const QString failure = Screenshots::compareImageWithReference(
            sheet({22, 44}, 1), QStringLiteral("status-item"), QStringLiteral("on-both-panels"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

QTEST_MAIN(TestStatusItemRenderer)
#include "tst_StatusItemRenderer.moc"
