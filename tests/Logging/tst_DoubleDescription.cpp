// Doubles in log lines read as floating-point numbers and round-trip.

#include "Logging/DoubleDescription.h"

#include <QTest>

#include <limits>

class DoubleDescriptionTest : public QObject {
    Q_OBJECT

private slots:
    void describes_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");

        QTest::newRow("whole number") << 28801.0 << "28801.0";
        QTest::newRow("fraction") << 28800.5 << "28800.5";
        QTest::newRow("zero") << 0.0 << "0.0";
        // 0.0 and -0.0 compare equal, so the minus sign here cannot come from a test such as value
        // < 0.
        QTest::newRow("negative zero") << -0.0 << "-0.0";
        QTest::newRow("shortest round trip") << 0.1 << "0.1";
        // Doubles near 1500 lie about 2.3e-13 apart. This literal, 1e-13 above 1499.999, is
        // expected to land on the same double, whose shortest text is 1499.999.
        QTest::newRow("many digits") << 1499.9990000000001 << "1499.999";
        QTest::newRow("negative") << -2.5 << "-2.5";
        QTest::newRow("large is exponential") << 1e16 << "1e+16";
        // From 2^53 up to 2^54 doubles step by 2, so this is the last value below 1e16 and pins
        // the switch to exponent form exactly there.
        QTest::newRow("just below large") << 9999999999999998.0 << "9999999999999998.0";
        QTest::newRow("small is exponential") << 1.5e-5 << "1.5e-05";
        QTest::newRow("smallest plain") << 0.0001 << "0.0001";
        // The three non-finite values get no ".0" ending, unlike whole numbers.
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "nan";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "inf";
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << "-inf";
    }

    void describes()
    {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(doubleDescription(value), expected);
    }
};

QTEST_GUILESS_MAIN(DoubleDescriptionTest)
#include "tst_DoubleDescription.moc"
