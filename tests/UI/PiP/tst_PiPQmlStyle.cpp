// The panel's colours for each appearance with and without reduced transparency, and the
// style objects telling QML when either changes.

#include "UI/PiP/PiPQmlStyle.h"
#include "UI/Theme/AppTheme.h"
#include "UI/Theme/ThemeNotifier.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// An expected colour: channels from 0 to 255 and alpha from 0 to 1, the scales QColor's red() and
// alphaF() use.
struct Rgba {
    int r, g, b;
    double alpha;
};

// Channels must match exactly. Alpha gets a tolerance because QColor stores it as an integer: in 8
// bits 0.72 becomes 184/255, about 0.7216. The limit of 0.005 still tells 0.06 from 0.08.
bool matches(const QColor &color, const Rgba &expected)
{
    return color.red() == expected.r && color.green() == expected.g && color.blue() == expected.b
        && std::abs(color.alphaF() - expected.alpha) < 0.005;
}

// Puts the colour actually read into the failure message, as a bare true-or-false check would show
// no values.
QString describe(const QColor &color)
{
    return QStringLiteral("(%1, %2, %3) at %4")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF());
}

} // namespace

// Lets Rgba be a data column. It has to follow the full definition and sit outside the namespace.
Q_DECLARE_METATYPE(Rgba)

class tst_PiPQmlStyle : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and data row, failed ones too. The transparency
    // source and the theme are shared by the whole process, so a leftover would colour later rows,
    // and a source capturing a test's local would outlive it.
    void cleanup()
    {
        PiPQmlStyle::setReduceTransparencySource({});
        AppTheme::setCurrent(AppTheme(false));
    }

    // Less transparency makes the panel fill, overlay and card opaque; the first two also change
    // colour, while the card only gains alpha. Text, button and border stay the same, and the
    // overlay is equal in light and dark.
    void colours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("reduce");
        QTest::addColumn<Rgba>("pipFill");
        QTest::addColumn<Rgba>("overlay");
        QTest::addColumn<Rgba>("card");
        QTest::addColumn<Rgba>("cardText");
        QTest::addColumn<Rgba>("plainButton");
        QTest::addColumn<Rgba>("border");

        QTest::newRow("light") << false << false << Rgba{244, 242, 238, 0.72} << Rgba{20, 18, 16, 0.6}
                               << Rgba{250, 249, 247, 0.92} << Rgba{26, 23, 20, 1} << Rgba{0, 0, 0, 0.06}
                               << Rgba{0, 0, 0, 0.14};
        QTest::newRow("dark") << true << false << Rgba{38, 35, 31, 0.62} << Rgba{20, 18, 16, 0.6}
                              << Rgba{34, 31, 26, 0.92} << Rgba{237, 233, 226, 1} << Rgba{255, 255, 255, 0.08}
                              << Rgba{255, 255, 255, 0.14};
        QTest::newRow("light, less transparency")
            << false << true << Rgba{239, 236, 231, 1} << Rgba{58, 54, 50, 1} << Rgba{250, 249, 247, 1}
            << Rgba{26, 23, 20, 1} << Rgba{0, 0, 0, 0.06} << Rgba{0, 0, 0, 0.14};
        QTest::newRow("dark, less transparency")
            << true << true << Rgba{42, 39, 35, 1} << Rgba{58, 54, 50, 1} << Rgba{34, 31, 26, 1}
            << Rgba{237, 233, 226, 1} << Rgba{255, 255, 255, 0.08} << Rgba{255, 255, 255, 0.14};
    }

    void colours()
    {
        QFETCH(bool, dark);
        QFETCH(bool, reduce);
        AppTheme::setCurrent(AppTheme(dark));
        PiPQmlStyle::setReduceTransparencySource([reduce] { return reduce; });
        PiPQmlStyle style;
        QCOMPARE(style.reduceTransparency(), reduce);

        const std::pair<const char *, QColor> read[] = {
            {"pipFill", style.pipFill()},   {"overlay", style.overlayFill()},         {"card", style.cardFill()},
            {"cardText", style.cardText()}, {"plainButton", style.plainButtonFill()}, {"border", style.panelBorder()},
        };
        for (const auto &[column, colour] : read) {
            // QFETCH needs the column name in the source, so the loop asks for the data by a name
            // known only at run time. The result is an untyped pointer, and the type id must match
            // the column's for the cast to hold.
            const Rgba expected = *static_cast<const Rgba *>(QTest::qData(column, qMetaTypeId<Rgba>()));
            QVERIFY2(matches(colour, expected),
                     qPrintable(QString::fromLatin1(column) + QStringLiteral(": ") + describe(colour)));
        }
    }

    void everyStyleHearsOfChanges()
    {
        PiPQmlStyle first, second;
        QSignalSpy firstChanged(&first, &PiPQmlStyle::changed);
        QSignalSpy secondChanged(&second, &PiPQmlStyle::changed);

        bool reduce = false;
        // Setting a source counts as a change in itself, so both objects signal once before any
        // value differs.
        PiPQmlStyle::setReduceTransparencySource([&reduce] { return reduce; });
        QCOMPARE(firstChanged.count(), 1);
        QCOMPARE(secondChanged.count(), 1);
        reduce = true;
        // The source is a plain function that can't report a new value, so whoever changes it must
        // call this.
        PiPQmlStyle::notifyAll();
        QVERIFY(first.reduceTransparency());
        QCOMPARE(secondChanged.count(), 2);

        AppTheme::setCurrent(AppTheme(true));
        ThemeNotifier::shared().post();
        // Setting the theme and posting it add one signal between them, taking the count from 2 to
        // 3.
        QCOMPARE(firstChanged.count(), 3);

        PiPQmlStyle::setReduceTransparencySource({});
        // The local is still true, so reading false shows the source is gone and that having none
        // means no reduction.
        QVERIFY(!second.reduceTransparency());
    }
};

QTEST_MAIN(tst_PiPQmlStyle)
#include "tst_PiPQmlStyle.moc"
