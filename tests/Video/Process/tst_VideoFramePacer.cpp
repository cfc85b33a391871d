// The pace at which the video program's frames reach the views: the frames of several tracks
// that came within one tick are shown together, of a track's burst only the newest, and a
// frame of the user's own picture waits for a peer's to be shown with, a little at most.

#include "Video/Process/VideoFramePacer.h"

#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// What each tick handed over.
struct Ticks {
    struct Tick {
        std::vector<qint64> shown;
        std::vector<int> shades;
        std::vector<qint64> taken;
        qint64 at = 0;
    };

    Ticks() { clock.start(); }

    VideoFramePacer::Due recorder()
    {
        return [this](VideoFramePacer::Frames frames, std::vector<qint64> taken) {
            Tick tick{{}, {}, std::move(taken), clock.elapsed()};
            for (const auto &[track, frame] : frames) {
                tick.shown.push_back(track);
                tick.shades.push_back(qRed(frame.pixel(0, 0)));
            }
            ticks.push_back(std::move(tick));
        };
    }

    QElapsedTimer clock;
    std::vector<Tick> ticks;
};

QImage shaded(int shade)
{
    QImage frame(2, 2, QImage::Format_RGB32);
    frame.fill(qRgb(shade, shade, shade));
    return frame;
}

} // namespace

class tst_VideoFramePacer : public QObject {
    Q_OBJECT

private slots:
    void aTickShowsTheNewestOfEveryTrackAndTakesThePeers()
    {
        Ticks record;
        VideoFramePacer pacer(record.recorder());
        for (int shade = 1; shade <= 3; ++shade)
            pacer.offer(7, shaded(shade), false);
        pacer.offer(9, shaded(50), false);
        pacer.offer(-1, shaded(90), true);
        QVERIFY(waitUntil([&] { return !record.ticks.empty(); }, 10s));
        QCOMPARE(record.ticks.front().shown, (std::vector<qint64>{-1, 7, 9}));
        QCOMPARE(record.ticks.front().shades, (std::vector<int>{90, 3, 50}));
        // The own picture's next frame is not asked for yet.
        QCOMPARE(record.ticks.front().taken, (std::vector<qint64>{7, 9}));
        QVERIFY(waitUntil([&] { return record.ticks.size() >= 2; }, 10s));
        QCOMPARE(record.ticks.back().taken, std::vector<qint64>{-1});
        QVERIFY(record.ticks.back().shown.empty());
    }

    // Alone, an own frame waits for a peer's that may come: it is not shown at the next tick.
    void anOwnFrameWaitsForAPeersTick()
    {
        Ticks record;
        VideoFramePacer pacer(record.recorder());
        // Offered halfway between two ticks, the first just past.
        pacer.offer(7, shaded(1), false);
        QVERIFY(waitUntil([&] { return record.ticks.size() == 1; }, 10s));
        QTest::qWait(int(VideoFramePacer::kTick.count()) / 2);
        const qint64 offered = record.clock.elapsed();
        pacer.offer(-1, shaded(90), true);
        QVERIFY(waitUntil([&] { return record.ticks.size() == 2; }, 10s));
        QCOMPARE(record.ticks.back().shown, std::vector<qint64>{-1});
        // A slow machine only shows it later.
        QVERIFY2(record.ticks.back().at - offered >= (VideoFramePacer::kOwnWait - 1) * VideoFramePacer::kTick.count(),
                 qPrintable(QStringLiteral("shown %1 ms after it came").arg(record.ticks.back().at - offered)));
    }

    void clearedFramesAndTakesAreDropped()
    {
        Ticks record;
        VideoFramePacer pacer(record.recorder());
        pacer.offer(7, shaded(1), false);
        pacer.offer(-1, shaded(2), true);
        pacer.clear();
        QTest::qWait(int(VideoFramePacer::kTick.count()) * (VideoFramePacer::kOwnTicks + 2));
        QVERIFY(record.ticks.empty());
    }
};

QTEST_MAIN(tst_VideoFramePacer)
#include "tst_VideoFramePacer.moc"
