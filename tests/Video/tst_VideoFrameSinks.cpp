// The sinks of one track and the size that covers them all: the largest width and height
// among the views, following a view that grows or shrinks or goes, told to the track only when
// it changed, and none (frames as they come) while a view has not said its size.

#include "Video/VideoFrameSinks.h"

#include <QTest>

#include <memory>

class tst_VideoFrameSinks : public QObject {
    Q_OBJECT

private slots:
    void theWantedSizeCoversEveryView()
    {
        int told = 0;
        VideoFrameSinks sinks([&told] { ++told; });
        VideoFrameSink tile;
        tile.setSize(QSize(160, 120));
        VideoFrameSink face;
        face.setSize(QSize(48, 48));
        sinks.attach(&tile);
        QCOMPARE(sinks.wantedSize(), QSize(160, 120));
        QCOMPARE(told, 1);
        // Smaller every way: nothing changes, nothing is told.
        sinks.attach(&face);
        QCOMPARE(sinks.wantedSize(), QSize(160, 120));
        QCOMPARE(told, 1);

        // Each side is the largest of its own.
        face.setSize(QSize(48, 200));
        QCOMPARE(sinks.wantedSize(), QSize(160, 200));
        QCOMPARE(told, 2);
        // A view that goes counts no more.
        sinks.detach(&face);
        QCOMPARE(sinks.wantedSize(), QSize(160, 120));
        QCOMPARE(told, 3);
        // A view shown larger asks for larger frames.
        tile.setSize(QSize(320, 240));
        QCOMPARE(sinks.wantedSize(), QSize(320, 240));
        QCOMPARE(told, 4);

        // A view that has not said its size gets the frames as they come.
        VideoFrameSink unsized;
        sinks.attach(&unsized);
        QCOMPARE(sinks.wantedSize(), QSize());
        unsized.setSize(QSize(10, 10));
        QCOMPARE(sinks.wantedSize(), QSize(320, 240));

        // Nothing attached: nothing wanted, and a sink let go is no longer followed.
        sinks.detach(&unsized);
        sinks.detach(&tile);
        QCOMPARE(sinks.wantedSize(), QSize());
        const int before = told;
        tile.setSize(QSize(640, 480));
        QCOMPARE(told, before);
    }

    void sinksThatOutliveTheirTrackAreLetGo()
    {
        VideoFrameSink sink;
        int told = 0;
        auto sinks = std::make_unique<VideoFrameSinks>([&told] { ++told; });
        sinks->attach(&sink);
        sinks.reset();
        // Would reach the destroyed sinks' bookkeeping, were it still connected.
        sink.setSize(QSize(30, 20));
        QCOMPARE(told, 0);
    }
};

QTEST_GUILESS_MAIN(tst_VideoFrameSinks)
#include "tst_VideoFrameSinks.moc"
