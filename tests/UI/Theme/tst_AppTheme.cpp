/*
 * Checks how the light or dark theme is chosen and which colours follow from it. A stated
 * preference wins; without one, the lightness of the palette's window colour decides. The current
 * theme is one value shared by the whole process, and the picture-in-picture fill is read through
 * it. The tests therefore depend on order: the one that looks at the starting value has to come
 * before any that sets a theme.
 */
#include "UI/Theme/AppTheme.h"
#include "UI/Theme/VideoTheme.h"

#include <QPalette>
#include <QTest>

Q_DECLARE_METATYPE(ColorScheme)

class TestAppTheme : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs the slots as declared, so this one still sees the untouched start. It leaves
    // the light theme set.
    void darkUntilSomethingSetsIt()
    {
        QVERIFY(AppTheme::current().isDark);
        QCOMPARE(AppTheme::current().background(), QColor::fromRgb(0x221F1A));
        AppTheme::setCurrent(AppTheme(false));
        QCOMPARE(AppTheme::current().background(), QColor::fromRgb(0xFFFFFF));
        QCOMPARE(AppTheme::current().textSecondary(), QColor::fromRgb(0x9C9690));
    }

    void appearance_data()
    {
        QTest::addColumn<ColorScheme>("scheme");
        QTest::addColumn<QColor>("window");
        QTest::addColumn<bool>("dark");
        const QColor darkWindow = QColor::fromRgb(0x2A2A2A);
        const QColor lightWindow = QColor::fromRgb(0xEFEFEF);
        QTest::newRow("stated dark over a light palette") << ColorScheme::PreferDark << lightWindow << true;
        QTest::newRow("stated light over a dark palette") << ColorScheme::PreferLight << darkWindow << false;
        QTest::newRow("no preference, dark palette") << ColorScheme::NoPreference << darkWindow << true;
        QTest::newRow("no preference, light palette") << ColorScheme::NoPreference << lightWindow << false;
        // Lightness 128 is the first light value.
        QTest::newRow("no preference, middle grey") << ColorScheme::NoPreference << QColor::fromRgb(0x808080) << false;
    }

    void appearance()
    {
        QFETCH(ColorScheme, scheme);
        QFETCH(QColor, window);
        QFETCH(bool, dark);
        // Only the window colour is set, as the one role that should matter.
        QPalette palette;
        palette.setColor(QPalette::Window, window);
        const AppTheme theme = AppTheme::forAppearance(scheme, palette);
        QCOMPARE(theme.isDark, dark);
        QCOMPARE(theme.palette, ColorPalette::palette(dark));
    }

    void pipFillFollowsTheThemeOnEveryRead_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("reduceTransparency");
        QTest::addColumn<QColor>("expected");
        // Goes through the same float rounding as a colour built with setAlphaF, so an exact
        // comparison can hold.
        auto withAlpha = [](QRgb rgb, double alpha) {
            QColor color = QColor::fromRgb(rgb);
            color.setAlphaF(float(alpha));
            return color;
        };
        QTest::newRow("dark, opaque") << true << true << QColor::fromRgb(0x2A2723);
        QTest::newRow("light, opaque") << false << true << QColor::fromRgb(0xEFECE7);
        QTest::newRow("dark, translucent") << true << false << withAlpha(0x26231F, 0.62);
        QTest::newRow("light, translucent") << false << false << withAlpha(0xF4F2EE, 0.72);
    }

    void pipFillFollowsTheThemeOnEveryRead()
    {
        QFETCH(bool, dark);
        QFETCH(bool, reduceTransparency);
        QFETCH(QColor, expected);
        // The rows alternate dark and light, so a fill remembered from an earlier read would fail.
        AppTheme::setCurrent(AppTheme(dark));
        QCOMPARE(VideoTheme::pipFill(reduceTransparency), expected);
    }
};

QTEST_MAIN(TestAppTheme)
#include "tst_AppTheme.moc"
