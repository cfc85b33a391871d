// The pace at which the video program's frames reach the views: the frames of several tracks
// that came within one tick are shown together, of a track's burst only the newest, and a
// frame of the user's own picture waits for a peer's to be shown with, a little at most.

#include "Video/Process/VideoFramePacer.h"

#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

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

    // As the program sends them: a peer's next frame some time after its last was taken
    // (every other tick, or later), the own picture's at once. The own picture's take rides on
    // the peers' ticks, never a tick of its own, and it is still shown every kOwnTicks-th tick
    // at the most.
    void theOwnPicturesTakeRidesOnThePeersTicks()
    {
        Ticks record;
        std::unique_ptr<VideoFramePacer> pacer;
        const auto recorder = record.recorder();
        pacer = std::make_unique<VideoFramePacer>([&](VideoFramePacer::Frames frames, std::vector<qint64> taken) {
            for (const qint64 track : taken) {
                if (track == -1)
                    pacer->offer(-1, shaded(90), true);
                else
                    QTimer::singleShot(VideoFramePacer::kTick * 3 / 2, pacer.get(),
                                       [&] { pacer->offer(7, shaded(1), false); });
            }
            recorder(std::move(frames), std::move(taken));
        });
        pacer->offer(7, shaded(1), false);
        pacer->offer(-1, shaded(90), true);
        QVERIFY(waitUntil([&] { return record.ticks.size() >= 24; }, 20s));
        int takesAlone = 0;
        std::vector<qint64> own;
        for (const Ticks::Tick &tick : record.ticks) {
            takesAlone += tick.shown.empty();
            if (std::find(tick.shown.begin(), tick.shown.end(), -1) != tick.shown.end())
                own.push_back(tick.at);
        }
        // (A tick of its own now and then when a loaded machine delays a peer's frame.)
        QVERIFY2(takesAlone <= 1,
                 qPrintable(QStringLiteral("%1 ticks of %2 only took").arg(takesAlone).arg(record.ticks.size())));
        QVERIFY(own.size() >= 3);
        for (std::size_t at = 1; at < own.size(); ++at)
            QVERIFY2(own[at] - own[at - 1] >= (VideoFramePacer::kOwnTicks - 1) * VideoFramePacer::kTick.count(),
                     qPrintable(QStringLiteral("own frames %1 ms apart").arg(own[at] - own[at - 1])));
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
