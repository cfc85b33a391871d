/*
 * Tests sleepFor() on the real clock and on a VirtualClock that the tests advance by hand, so that
 * even a sleep of an hour takes no real time. sleepAndRecord() wraps one sleep and turns either
 * ending, the deadline or a CancelledError, into an Outcome that the test reads.
 */
#include "Platform/CancelledError.h"
#include "Platform/ContinuousClock.h"
#include "Platform/Sleep.h"
#include "support/VirtualClock.h"

#include <QTest>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

struct Outcome {
    bool done = false;
    bool cancelled = false;
    ContinuousInstant at;
};

// The outcome is written after the sleep, so it must outlive the coroutine. The other arguments
// are taken by value because references could dangle once the coroutine is suspended. done is set
// on both ways out; only cancelled tells them apart.
QCoro::Task<> sleepAndRecord(milliseconds delay, CancelToken cancel, Scheduler scheduler, ContinuousNow now,
                             Outcome *outcome)
{
    try {
        co_await sleepFor(delay, std::move(cancel), std::move(scheduler));
    } catch (const CancelledError &) {
        outcome->cancelled = true;
    }
    outcome->done = true;
    outcome->at = now();
}

} // namespace

class TestSleep : public QObject {
    Q_OBJECT

private slots:
    void sleepsOnTheContinuousClock()
    {
        const auto started = ContinuousClock::now();
        QCoro::waitFor(sleepFor(15ms));
        // Only the lower bound is checked, since a busy machine may wake the sleeper late.
        QVERIFY(ContinuousClock::now() - started >= 15ms);
    }

    void endsExactlyAtItsVirtualDeadline()
    {
        VirtualClock clock;
        const auto start = clock.now();
        Outcome outcome;
        auto task = sleepAndRecord(5s, {}, clock.scheduler(), clock.nowFunction(), &outcome);
        // One millisecond short of 5000 the sleeper must still wait. The next step reaches the
        // deadline exactly, and the sleep ends inside advance(), with no turn of the event loop.
        clock.advance(4999ms);
        QVERIFY(!outcome.done);
        clock.advance(1ms);
        QVERIFY(outcome.done);
        QVERIFY(!outcome.cancelled);
        QCOMPARE(outcome.at - start, nanoseconds(5s));
    }

    void cancelEndsTheSleepWithCancelledErrorOutsideCancel()
    {
        VirtualClock clock;
        CancelToken cancel;
        Outcome outcome;
        auto task = sleepAndRecord(1h, cancel, clock.scheduler(), clock.nowFunction(), &outcome);
        clock.advance(10s);
        QCOMPARE(clock.pendingCount(), std::size_t(1));

        cancel.cancel();
        // The timer is gone at once, but the sleeper resumes only from the event loop.
        QCOMPARE(clock.pendingCount(), std::size_t(0));
        QVERIFY(!outcome.done);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 2000);
        QVERIFY(outcome.cancelled);
    }

    void cancelOnTheRealClockResumesPromptly()
    {
        CancelToken cancel;
        Outcome outcome;
        auto task = sleepAndRecord(1h, cancel, Scheduling::continuous(), ContinuousClock::now, &outcome);
        QTest::qWait(5);
        cancel.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 2000);
        QVERIFY(outcome.cancelled);
    }

    void alreadyCancelledTokenThrowsWithoutScheduling()
    {
        VirtualClock clock;
        CancelToken cancel;
        cancel.cancel();
        Outcome outcome;
        auto task = sleepAndRecord(1s, cancel, clock.scheduler(), clock.nowFunction(), &outcome);
        // The coroutine runs at once when called and finds the token cancelled before it suspends,
        // so the outcome is complete without any waiting.
        QVERIFY(outcome.done);
        QVERIFY(outcome.cancelled);
        QVERIFY(clock.requestedDelays().empty());
    }

    void cancelAfterTheSleepEndedChangesNothing()
    {
        VirtualClock clock;
        CancelToken cancel;
        Outcome outcome;
        auto task = sleepAndRecord(1s, cancel, clock.scheduler(), clock.nowFunction(), &outcome);
        clock.advance(1s);
        QVERIFY(outcome.done);
        cancel.cancel();
        // Gives a resumption wrongly queued by the late cancel() the chance to run before the
        // check.
        QCoreApplication::processEvents();
        QVERIFY(!outcome.cancelled);
    }
};

QTEST_GUILESS_MAIN(TestSleep)
#include "tst_Sleep.moc"
