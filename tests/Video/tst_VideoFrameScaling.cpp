// Frames scaled down to what the views draw: a frame just covers the size it is drawn at,
// cropped to fill, its proportions kept; never larger than it came, and as it came for a view
// that has not said its size.

#include "Video/VideoFrameScaling.h"

#include <QTest>

class tst_VideoFrameScaling : public QObject {
    Q_OBJECT

private slots:
    void aFrameJustCoversWhatTheViewDraws_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QSize>("covering");
        QTest::newRow("a tile of the camera's shape") << QSize(320, 240) << QSize(160, 120) << QSize(160, 120);
        QTest::newRow("the own picture's inset") << QSize(320, 240) << QSize(64, 48) << QSize(64, 48);
        QTest::newRow("a square face: the height decides") << QSize(320, 240) << QSize(48, 48) << QSize(64, 48);
        QTest::newRow("a wide view: the width decides") << QSize(320, 240) << QSize(200, 100) << QSize(200, 150);
        QTest::newRow("a side rounded up, not down") << QSize(640, 480) << QSize(100, 50) << QSize(100, 75);
        QTest::newRow("an odd frame") << QSize(333, 250) << QSize(100, 10) << QSize(100, 76);
        QTest::newRow("a view as large as the frame") << QSize(320, 240) << QSize(320, 240) << QSize(320, 240);
        QTest::newRow("a view larger than the frame") << QSize(320, 240) << QSize(1280, 720) << QSize(320, 240);
        QTest::newRow("larger one way only") << QSize(320, 240) << QSize(400, 10) << QSize(320, 240);
        QTest::newRow("a view that has not said") << QSize(320, 240) << QSize() << QSize(320, 240);
        QTest::newRow("a view of one pixel") << QSize(320, 240) << QSize(1, 1) << QSize(2, 1);
    }

    void aFrameJustCoversWhatTheViewDraws()
    {
        QFETCH(QSize, frame);
        QFETCH(QSize, wanted);
        QFETCH(QSize, covering);
        QCOMPARE(VideoFrameScaling::covering(frame, wanted), covering);
        QImage picture(frame, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        const QImage scaled = VideoFrameScaling::scaledToCover(picture, wanted);
        QCOMPARE(scaled.size(), covering);
        QCOMPARE(scaled.format(), QImage::Format_RGB32);
        QCOMPARE(scaled.pixelColor(covering.width() / 2, covering.height() / 2), QColor(Qt::darkGreen));
    }
};

QTEST_GUILESS_MAIN(tst_VideoFrameScaling)
#include "tst_VideoFrameScaling.moc"
