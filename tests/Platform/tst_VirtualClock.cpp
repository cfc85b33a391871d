/*
 * Exercises a clock that moves only when a test tells it to, through advance or runNext, and that
 * runs scheduled actions as their deadlines are passed. The tests build a clock, schedule closures
 * that note the clock's offset from its starting instant, move time on and compare the offsets
 * exactly. Cancel handles and the scheduler functions taken from a clock are tested on their own
 * as well, including after that clock has gone.
 */
#include "Platform/Scheduling.h"
#include "support/VirtualClock.h"

#include <QStringList>
#include <QTest>

using namespace std::chrono;
using namespace std::chrono_literals;

class TestVirtualClock : public QObject {
    Q_OBJECT

private slots:
    void runsDueActionsInDeadlineThenSchedulingOrder()
    {
        VirtualClock clock;
        const auto start = clock.now();
        const auto schedule = clock.scheduler();
        QStringList order;
        QList<nanoseconds> at;
        // The returned closure copies name, because the parameter ends when record returns; order,
        // at and clock are captured by reference and outlive the calls.
        auto record = [&](const char *name) {
            return [&, name] {
                order << name;
                at << clock.now() - start;
            };
        };
        const Cancel c1 = schedule(3s, record("c"));
        const Cancel c2 = schedule(1s, record("a"));
        const Cancel c3 = schedule(1s, record("b"));
        const Cancel c4 = schedule(10s, record("late"));

        // Stops 1 ms short of the first deadline. The next step makes 999 + 2001 = 3000 ms,
        // exactly the deadline of "c", so a deadline equal to the new time counts as due.
        clock.advance(999ms);
        QVERIFY(order.isEmpty());
        clock.advance(2001ms);
        QCOMPARE(order, (QStringList{"a", "b", "c"}));
        QCOMPARE(at, (QList<nanoseconds>{1s, 1s, 3s}));
        QCOMPARE(clock.now() - start, nanoseconds(3s));
        QCOMPARE(clock.pendingCount(), std::size_t(1));
        // The clock stands at 3s and "late" is due at 10s, which leaves 7s.
        QCOMPARE(clock.nextDelay(), std::optional<nanoseconds>(7s));
    }

    void actionsScheduledWhileAdvancingRunAtTheirOwnTime()
    {
        VirtualClock clock;
        const auto start = clock.now();
        const auto schedule = clock.scheduler();
        QList<nanoseconds> at;
        // The function captures itself by reference to schedule its own next run, so it must stay
        // alive while the clock may still call it.
        std::function<void()> step = [&] {
            at << clock.now() - start;
            if (at.size() < 4)
                (void)schedule(2s, step);
        };
        (void)schedule(2s, step);
        // Reaches 2s, 4s and 6s within one call. The fourth run is due at 8s, so it needs the
        // further second, and there the size check ends the chain.
        clock.advance(7s);
        QCOMPARE(at, (QList<nanoseconds>{2s, 4s, 6s}));
        clock.advance(1s);
        QCOMPARE(at.size(), 4);
        QCOMPARE(clock.pendingCount(), std::size_t(0));
    }

    void zeroDelayWaitsForTheNextAdvance()
    {
        VirtualClock clock;
        bool ran = false;
        const Cancel cancel = clock.scheduler()(0ms, [&] { ran = true; });
        QVERIFY(!ran);
        clock.advance(0ns);
        QVERIFY(ran);
    }

    void cancelRemovesAndIsHarmlessAfterwards()
    {
        VirtualClock clock;
        bool ran = false;
        const Cancel cancel = clock.scheduler()(1s, [&] { ran = true; });
        cancel();
        cancel();
        clock.advance(2s);
        QVERIFY(!ran);
        QCOMPARE(clock.pendingCount(), std::size_t(0));
    }

    void repeatingRunsEveryPeriodUntilItCancelsItself()
    {
        VirtualClock clock;
        const auto start = clock.now();
        QList<nanoseconds> at;
        // Declared before it is assigned so that the action can capture it and cancel its own
        // repetition from inside the third run.
        Cancel cancel;
        cancel = clock.repeatingScheduler()(1s, [&] {
            at << clock.now() - start;
            if (at.size() == 3)
                cancel();
        });
        clock.advance(10s);
        QCOMPARE(at, (QList<nanoseconds>{1s, 2s, 3s}));
        QCOMPARE(clock.pendingCount(), std::size_t(0));
    }

    void queuedCallsRunAtTheVirtualTimeOfTheActionThatPostedThem()
    {
        VirtualClock clock;
        const auto start = clock.now();
        // No real offset is negative, so a posted call that did not run fails the comparison.
        nanoseconds postedRanAt{-1};
        (void)clock.scheduler()(5s, [&] { Scheduling::post([&] { postedRanAt = clock.now() - start; }); });
        clock.advance(1min);
        QCOMPARE(postedRanAt, nanoseconds(5s));
    }

    void runNextJumpsToTheNextDeadline()
    {
        VirtualClock clock;
        const auto start = clock.now();
        int runs = 0;
        (void)clock.scheduler()(45s, [&] { ++runs; });
        QVERIFY(clock.runNext());
        QCOMPARE(runs, 1);
        QCOMPARE(clock.now() - start, nanoseconds(45s));
        QVERIFY(!clock.runNext());
    }

    void recordsRequestedDelays()
    {
        VirtualClock clock;
        (void)clock.scheduler()(2s, [] {});
        (void)clock.repeatingScheduler()(60s, [] {});
        // The 60s action repeats within these five minutes, yet its delay is listed once: requests
        // are recorded, not runs.
        clock.advance(5min);
        QCOMPARE(clock.requestedDelays(), (std::vector<milliseconds>{2s, 60s}));
    }

    void schedulersOutliveTheClockSafely()
    {
        // Declared outside the block so that they survive the clock.
        Scheduler schedule;
        ContinuousNow now;
        Cancel cancel;
        ContinuousInstant last;
        {
            VirtualClock clock;
            schedule = clock.scheduler();
            now = clock.nowFunction();
            cancel = schedule(1s, [] {});
            last = clock.now();
        }
        cancel();
        QCOMPARE(now(), last);
        bool ran = false;
        const Cancel later = schedule(0ms, [&] { ran = true; });
        later();
        QVERIFY(!ran);
    }
};

QTEST_GUILESS_MAIN(TestVirtualClock)
#include "tst_VirtualClock.moc"
