// Which of a peer's VP8 frames may reach the decoder: the picture size a key frame states,
// against the largest a tile can use, and the frames between key frames following it.

#include "Video/WebRTC/RemoteFrameGate.h"

#include <QByteArray>
#include <QTest>

#include <vector>

Q_DECLARE_METATYPE(std::optional<QSize>)

namespace {

// A key frame's first ten bytes (and a little payload): tag, start code, width and height
// with their scaling bits.
QByteArray keyFrame(int width, int height, int horizontalScale = 0, int verticalScale = 0)
{
    QByteArray frame("\x50\x02\x00\x9d\x01\x2a", 6);
    const int w = width | (horizontalScale << 14);
    const int h = height | (verticalScale << 14);
    frame.append(char(w & 0xff)).append(char(w >> 8)).append(char(h & 0xff)).append(char(h >> 8));
    return frame + QByteArray(32, '\x11');
}

QByteArray interFrame()
{
    return QByteArray("\x51\x02\x00", 3) + QByteArray(32, '\x22');
}

bool pass(RemoteFrameGate &gate, const QByteArray &frame)
{
    return gate.pass(reinterpret_cast<const std::uint8_t *>(frame.constData()), std::size_t(frame.size()));
}

} // namespace

class RemoteFrameGateTest : public QObject {
    Q_OBJECT

private slots:
    void keyFrameSize_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<std::optional<QSize>>("size");
        QTest::newRow("key frame") << keyFrame(320, 240) << std::optional(QSize(320, 240));
        QTest::newRow("scaling bits are no part of the size")
            << keyFrame(640, 480, 3, 2) << std::optional(QSize(640, 480));
        QTest::newRow("largest a header states") << keyFrame(16383, 16383) << std::optional(QSize(16383, 16383));
        QTest::newRow("inter frame") << interFrame() << std::optional<QSize>();
        QTest::newRow("wrong start code")
            << QByteArray(keyFrame(320, 240)).replace(3, 1, "\x9e") << std::optional<QSize>();
        QTest::newRow("cut inside the size") << keyFrame(320, 240).left(9) << std::optional<QSize>();
        QTest::newRow("empty") << QByteArray() << std::optional<QSize>();
    }

    void keyFrameSize()
    {
        QFETCH(QByteArray, frame);
        QFETCH(std::optional<QSize>, size);
        QCOMPARE(RemoteFrameGate::keyFrameSize(reinterpret_cast<const std::uint8_t *>(frame.constData()),
                                               std::size_t(frame.size())),
                 size);
    }

    void fitsEitherWayUp_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("fits");
        QTest::newRow("our own camera") << QSize(320, 240) << true;
        QTest::newRow("full HD") << QSize(1920, 1080) << true;
        QTest::newRow("full HD, portrait") << QSize(1080, 1920) << true;
        QTest::newRow("one wider") << QSize(1921, 1080) << false;
        QTest::newRow("one taller") << QSize(1920, 1081) << false;
        QTest::newRow("square beyond the shorter side") << QSize(1200, 1200) << false;
        QTest::newRow("a sliver longer than the limit") << QSize(4000, 2) << false;
    }

    void fitsEitherWayUp()
    {
        QFETCH(QSize, size);
        QFETCH(bool, fits);
        QCOMPARE(RemoteFrameGate().fits(size), fits);
    }

    // A key frame decides for itself and the frames after it, until the next key frame.
    void keyFramesOpenAndCloseTheGate()
    {
        RemoteFrameGate gate(QSize(640, 480));
        QVERIFY(pass(gate, interFrame())); // before any key frame: the decoder decides
        QVERIFY(pass(gate, keyFrame(640, 480)));
        QVERIFY(pass(gate, interFrame()));
        QVERIFY(!pass(gate, keyFrame(4096, 4096)));
        QCOMPARE(gate.refusedSize(), std::optional(QSize(4096, 4096)));
        QVERIFY(!pass(gate, interFrame()));
        QVERIFY(!pass(gate, interFrame()));
        QVERIFY(pass(gate, keyFrame(320, 240)));
        QCOMPARE(gate.refusedSize(), std::optional<QSize>());
        QVERIFY(pass(gate, interFrame()));
    }
};

QTEST_GUILESS_MAIN(RemoteFrameGateTest)
#include "tst_RemoteFrameGate.moc"
