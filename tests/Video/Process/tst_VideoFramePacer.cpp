// The pace at which the video program's frames reach the views: a lone peer's frames at once,
// the frames of several peers together, of a track's burst only the newest, and a frame of the
// user's own picture waits for a peer's to be shown with, a little at most.

#include "Video/Process/VideoFramePacer.h"

#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// What each tick handed over, and when the pacer made it: its last reading of the clock it
// shares with the test before it showed. (Read again in the show, on a loaded machine a
// moment the test was kept waiting may fall between one show's two readings and not the
// next's, and the shows seem closer than the pacer made them.)
struct Ticks {
    struct Tick {
        std::vector<qint64> shown;
        std::vector<int> shades;
        std::vector<qint64> taken;
        qint64 at = 0;
    };

    Ticks() { clock.start(); }

    std::function<qint64()> now()
    {
        return [this] {
            lastRead = held.value_or(clock.elapsed());
            return lastRead;
        };
    }

    // Until let go, the pacer reads the moment the clock was held at: the offers between are
    // made at one moment, however long a loaded machine keeps the test from the next.
    void hold() { held = clock.elapsed(); }
    void letGo() { held.reset(); }

    VideoFramePacer::Due recorder()
    {
        return [this](VideoFramePacer::Frames frames, std::vector<qint64> taken) {
            Tick tick{{}, {}, std::move(taken), lastRead};
            for (const auto &[track, frame] : frames) {
                tick.shown.push_back(track);
                tick.shades.push_back(qRed(frame.pixel(0, 0)));
            }
            ticks.push_back(std::move(tick));
        };
    }

    QElapsedTimer clock;
    std::optional<qint64> held;
    qint64 lastRead = 0;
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
    // While a peer is waited for, the other's frames wait with the own picture's; the show
    // that comes with the awaited frame takes the newest of each, and the peers' takes.
    void aShowTakesTheNewestOfEveryTrackAndThePeersTakes()
    {
        Ticks record;
        VideoFramePacer pacer(record.recorder(), nullptr, record.now());
        record.hold();
        pacer.offer(9, shaded(40), false);
        QCOMPARE(record.ticks.size(), std::size_t(1));
        for (int shade = 1; shade <= 3; ++shade)
            pacer.offer(7, shaded(shade), false);
        pacer.offer(-1, shaded(90), true);
        QCOMPARE(record.ticks.size(), std::size_t(1));
        pacer.offer(9, shaded(50), false);
        record.letGo();
        QCOMPARE(record.ticks.size(), std::size_t(2));
        QCOMPARE(record.ticks.back().shown, (std::vector<qint64>{-1, 7, 9}));
        QCOMPARE(record.ticks.back().shades, (std::vector<int>{90, 3, 50}));
        // The own picture's next frame is not asked for yet.
        QCOMPARE(record.ticks.back().taken, (std::vector<qint64>{7, 9}));
        QVERIFY(waitUntil([&] { return record.ticks.size() >= 3; }, 10s));
        QCOMPARE(record.ticks.back().taken, std::vector<qint64>{-1});
        QVERIFY(record.ticks.back().shown.empty());
    }

    // While a peer sends, an own frame waits for a peer's frame that may come.
    void anOwnFrameWaitsForAPeersTick()
    {
        Ticks record;
        VideoFramePacer pacer(record.recorder(), nullptr, record.now());
        pacer.offer(7, shaded(1), false);
        QCOMPARE(record.ticks.size(), std::size_t(1));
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
        pacer = std::make_unique<VideoFramePacer>(
            [&](VideoFramePacer::Frames frames, std::vector<qint64> taken) {
                for (const qint64 track : taken) {
                    if (track == -1)
                        pacer->offer(-1, shaded(90), true);
                    else
                        QTimer::singleShot(VideoFramePacer::kTick * 3 / 2, pacer.get(),
                                           [&] { pacer->offer(7, shaded(1), false); });
                }
                recorder(std::move(frames), std::move(taken));
            },
            nullptr, record.now());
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

    // A lone peer's frame is shown in the turn it came in: no timer is waited for, so the
    // reading thread wakes once per frame, not again for a tick.
    void aLonePeersFrameIsShownAtOnce()
    {
        Ticks record;
        VideoFramePacer pacer(record.recorder(), nullptr, record.now());
        for (int shade = 1; shade <= 3; ++shade) {
            pacer.offer(7, shaded(shade), false);
            QCOMPARE(record.ticks.size(), std::size_t(shade));
            QCOMPARE(record.ticks.back().shades, std::vector<int>{shade});
            QCOMPARE(record.ticks.back().taken, std::vector<qint64>{7});
        }
    }

    // Two peers sending at 15 frames a second whose frames come a little more than a tick
    // apart: once both are sending, their frames share one repaint, the earlier waiting for
    // the later, and none is lost. (Shown on a 30 Hz grid, each frame had a repaint of its own.)
    void peersFramesThatComeApartShareARepaint()
    {
        Ticks record;
        VideoFramePacer pacer(record.recorder(), nullptr, record.now());
        const int period = 2 * int(VideoFramePacer::kTick.count());
        int offered = 0;
        QTimer first;
        QTimer second;
        int firstShade = 0;
        int secondShade = 100;
        first.setTimerType(Qt::PreciseTimer);
        second.setTimerType(Qt::PreciseTimer);
        QObject::connect(&first, &QTimer::timeout, [&] {
            pacer.offer(7, shaded(++firstShade), false);
            ++offered;
        });
        QObject::connect(&second, &QTimer::timeout, [&] {
            pacer.offer(9, shaded(++secondShade), false);
            ++offered;
        });
        // Off the 30 Hz grid, 40 ms apart.
        QTimer::singleShot(10, Qt::PreciseTimer, &first, [&] { first.start(period); });
        QTimer::singleShot(10 + period / 2 + 7, Qt::PreciseTimer, &second, [&] { second.start(period); });
        QVERIFY(waitUntil([&] { return offered >= 40; }, 20s));
        first.stop();
        second.stop();
        QVERIFY(waitUntil(
            [&] {
                std::size_t shown = 0;
                for (const Ticks::Tick &tick : record.ticks)
                    shown += tick.shown.size();
                return shown == std::size_t(offered);
            },
            10s));
        // Every frame shown, each once, in order.
        std::vector<int> shades;
        for (const Ticks::Tick &tick : record.ticks)
            shades.insert(shades.end(), tick.shades.begin(), tick.shades.end());
        std::sort(shades.begin(), shades.end());
        QVERIFY(std::adjacent_find(shades.begin(), shades.end()) == shades.end());
        // Both apart only at first (and now and then on a loaded machine).
        std::size_t together = 0;
        for (const Ticks::Tick &tick : record.ticks)
            together += tick.shown.size() == 2;
        QVERIFY2(together * 4 >= std::size_t(offered) * 3 / 2,
                 qPrintable(QStringLiteral("%1 of %2 frames shared a repaint in %3 repaints")
                                .arg(2 * together)
                                .arg(offered)
                                .arg(record.ticks.size())));
    }

    // A peer that stopped sending is not waited for long: the other's frames go at once.
    void aPeerThatStoppedSendingIsNotWaitedFor()
    {
        Ticks record;
        VideoFramePacer pacer(record.recorder(), nullptr, record.now());
        pacer.offer(9, shaded(50), false);
        QCOMPARE(record.ticks.size(), std::size_t(1));
        QTest::qWait(int(VideoFramePacer::kStillSending.count()) + 50);
        pacer.offer(7, shaded(1), false);
        QCOMPARE(record.ticks.size(), std::size_t(2));
        QCOMPARE(record.ticks.back().shown, std::vector<qint64>{7});
    }
};

QTEST_MAIN(tst_VideoFramePacer)
#include "tst_VideoFramePacer.moc"
