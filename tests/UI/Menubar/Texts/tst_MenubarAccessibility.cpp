/*
 * Checks three text functions that turn numbers into spoken wording: a fraction into a percentage,
 * seconds into minutes and seconds, and a timer length into a button hint. By Qt Test's convention
 * each _data slot fills a table and the slot of the same name runs once per row, so a new case
 * needs only a new row.
 */
#include "UI/Menubar/Texts/MenubarAccessibility.h"

#include <QTest>

#include <limits>

class TestMenubarAccessibility : public QObject {
    Q_OBJECT
private slots:
    void percentValue_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("expected");
        QTest::newRow("half") << 0.5 << "50 percent";
        // 0.125 is exact in binary, so 12.5 is a true tie: it must give 13, where rounding half to
        // even would give 12.
        QTest::newRow("half a percent rounds up") << 0.125 << "13 percent";
        QTest::newRow("just under half a percent") << 0.0049 << "0 percent";
        QTest::newRow("exactly half a percent") << 0.005 << "1 percent";
        // -0.5 goes to -1; adding a half and taking the floor would give 0.
        QTest::newRow("negative half away from zero") << -0.005 << "-1 percent";
        QTest::newRow("whole") << 1.0 << "100 percent";
        QTest::newRow("not clamped") << 1.5 << "150 percent";
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "0 percent";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "0 percent";
        // 1e300 is finite, so a check for infinity alone lets it through, and converting the
        // product to a 64-bit integer would be undefined.
        QTest::newRow("beyond 64 bits") << 1e300 << "0 percent";
    }
    void percentValue()
    {
        QFETCH(double, fraction);
        QFETCH(QString, expected);
        QCOMPARE(MenubarAccessibility::percentValue(fraction), expected);
    }

    void spokenDuration_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << "0 seconds";
        QTest::newRow("one second") << qint64(1) << "1 second";
        QTest::newRow("seconds") << qint64(59) << "59 seconds";
        QTest::newRow("one minute alone") << qint64(60) << "1 minute";
        QTest::newRow("both singular") << qint64(61) << "1 minute 1 second";
        QTest::newRow("minutes alone") << qint64(120) << "2 minutes";
        QTest::newRow("both plural") << qint64(125) << "2 minutes 5 seconds";
        QTest::newRow("no hours") << qint64(3661) << "61 minutes 1 second";
        QTest::newRow("negative") << qint64(-61) << "0 seconds";
        // The lowest qint64 has no positive counterpart, so the sign can't simply be flipped here.
        QTest::newRow("lowest") << std::numeric_limits<qint64>::min() << "0 seconds";
    }
    void spokenDuration()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, expected);
        QCOMPARE(MenubarAccessibility::spokenDuration(seconds), expected);
    }

    void startButtonHint_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<QString>("expected");
        QTest::newRow("default length") << 1500.0 << "Starts a 25 minute session";
        QTest::newRow("singular unit kept") << 90.0 << "Starts a 1 minute session";
        // 3599 / 60 is about 59.98 and is cut to 59; rounding would announce 60.
        QTest::newRow("truncated") << 3599.0 << "Starts a 59 minute session";
        QTest::newRow("under a minute") << 59.0 << "Starts a 0 minute session";
    }
    void startButtonHint()
    {
        QFETCH(double, duration);
        QFETCH(QString, expected);
        QCOMPARE(MenubarAccessibility::startButtonHint(duration), expected);
    }
};

QTEST_APPLESS_MAIN(TestMenubarAccessibility)
#include "tst_MenubarAccessibility.moc"
