// Choosing the capture mode and its frame rate from what a device offers.

#include "Video/WebRTC/CameraFormatRules.h"

#include <QTest>

#include <limits>

// Two rule functions are checked here from tables. Qt Test runs each test slot once for every row
// that the slot with the same name plus `_data` adds, and the metatype declarations let the
// vectors travel through those rows. No camera or media framework is needed, since each row spells
// out what a device would offer.
Q_DECLARE_METATYPE(std::vector<CameraFormat>)
Q_DECLARE_METATYPE(std::vector<double>)

namespace {

CameraFormat format(int width, int height, const char *pixelFormat = "YUYV")
{
    // The last member stays empty, so rows differ only in size and pixel format.
    return CameraFormat{QSize(width, height), QString::fromLatin1(pixelFormat), {}};
}

} // namespace

class CameraFormatRulesTest : public QObject {
    Q_OBJECT

private slots:
    void chooseFormat_data()
    {
        QTest::addColumn<std::vector<CameraFormat>>("formats");
        QTest::addColumn<int>("chosen"); // -1: none

        QTest::newRow("preferred pool wins over a smaller format of another kind")
            << std::vector{format(1920, 1080), format(640, 480, "MJPG"), format(1280, 720)} << 2;
        QTest::newRow("without a preferred one, the smallest large-enough of any kind")
            << std::vector{format(1280, 720, "MJPG"), format(640, 480, "NV12"), format(800, 600, "MJPG")} << 1;
        QTest::newRow("equal areas: the first listed") << std::vector{format(640, 480), format(640, 480)} << 0;
        // 640x480 and 480x640 both cover 307200 pixels, so index 1 stays chosen: a later format
        // must be strictly smaller to replace it.
        QTest::newRow("a later equal area of smaller first does not replace")
            << std::vector{format(1280, 720), format(640, 480), format(480, 640)} << 1;
        QTest::newRow("none large enough: the first listed whatever its size")
            << std::vector{format(320, 180), format(160, 120)} << 0;
        QTest::newRow("one short row is too small, the exact size is enough")
            << std::vector{format(320, 239), format(640, 480), format(320, 240)} << 2;
        // The YUYV entry is dropped for its size before the preference is applied, which leaves
        // the MJPG one at index 1.
        QTest::newRow("a too-small preferred format does not make the pool")
            << std::vector{format(160, 120), format(640, 480, "MJPG")} << 1;
        QTest::newRow("no formats") << std::vector<CameraFormat>{} << -1;
    }
    void chooseFormat()
    {
        QFETCH(std::vector<CameraFormat>, formats);
        QFETCH(int, chosen);
        const auto index = CameraFormatRules::chooseFormat(formats, QStringLiteral("YUYV"));
        // An empty result is mapped to -1, which can't be an index, so one int column covers both
        // outcomes.
        QCOMPARE(index ? int(*index) : -1, chosen);
    }

    void frameRate_data()
    {
        QTest::addColumn<std::vector<double>>("maxima");
        QTest::addColumn<int>("rate");

        QTest::newRow("faster devices are held to 15") << std::vector{30.0, 60.0} << 15;
        QTest::newRow("cut towards zero") << std::vector{7.9} << 7;
        QTest::newRow("the highest range counts") << std::vector{5.0, 10.5, 2.0} << 10;
        // Cutting 0.5 towards zero would give 0 frames a second, so the result has a floor of 1.
        QTest::newRow("below one becomes one") << std::vector{0.5} << 1;
        QTest::newRow("exactly 15") << std::vector{15.0} << 15;
        QTest::newRow("no ranges") << std::vector<double>{} << 15;
        QTest::newRow("infinite") << std::vector{std::numeric_limits<double>::infinity()} << 15;
        // NaN compares false with everything, so the order of the comparisons decides where it
        // lands; this row pins it to the lower bound, unlike infinity, which ends at 15.
        QTest::newRow("not a number") << std::vector{std::numeric_limits<double>::quiet_NaN()} << 1;
    }
    void frameRate()
    {
        QFETCH(std::vector<double>, maxima);
        QFETCH(int, rate);
        QCOMPARE(CameraFormatRules::frameRate(maxima), rate);
    }
};

QTEST_GUILESS_MAIN(CameraFormatRulesTest)
#include "tst_CameraFormatRules.moc"
