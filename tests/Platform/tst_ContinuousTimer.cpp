/*
 * Checks a timer against real elapsed time: single and repeating shots, stopping, restarting,
 * absolute deadlines and the fallback used when no file descriptor is left. Expiries are delivered
 * by the event loop, so the tests start the timer, spin the loop with QTRY macros or qWait, and
 * count timeout signals. Lower bounds are measured with the same continuous clock and are strict,
 * while upper bounds are a generous two seconds so that a busy machine does not fail the run.
 * Where a signal must not come, the test waits several periods and compares the count again.
 */
#include "Logging/Logger.h"
#include "Platform/ContinuousClock.h"
#include "Platform/ContinuousTimer.h"

#include "support/TestBuild.h"

#include <QSignalSpy>
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

using namespace std::chrono;
using namespace std::chrono_literals;

class TestContinuousTimer : public QObject {
    Q_OBJECT

private slots:
    void oneShotFiresOnceNoEarlierThanItsDelay()
    {
        ContinuousTimer timer;
        // Confirms that the regular mechanism is the one measured here, not the fallback.
        QVERIFY(!timer.isDegraded());
        QSignalSpy spy(&timer, &ContinuousTimer::timeout);
        // Taken before start(), so the measured span covers the whole delay and can only be longer
        // than it.
        const auto started = ContinuousClock::now();
        timer.start(20ms);
        QVERIFY(timer.isActive());
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 2000);
        QVERIFY(ContinuousClock::now() - started >= 20ms);
        QVERIFY(!timer.isActive());
        // Twice the delay, long enough for a wrongly repeated shot to show up.
        QTest::qWait(40);
        QCOMPARE(spy.count(), 1);
    }

    void zeroDelayFiresFromTheEventLoopNotInsideStart()
    {
        ContinuousTimer timer;
        QSignalSpy spy(&timer, &ContinuousTimer::timeout);
        timer.start(0ns);
        // No event loop has run since start(), so a count above 0 would mean the signal was
        // emitted inside the call.
        QCOMPARE(spy.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 2000);
    }

    void repeatingFiresUntilStopped()
    {
        ContinuousTimer timer;
        timer.setRepeating(true);
        QSignalSpy spy(&timer, &ContinuousTimer::timeout);
        timer.start(5ms);
        QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 3, 2000);
        QVERIFY(timer.isActive());
        timer.stop();
        // Read after stop(), because the number of shots up to then depends on timing. What
        // matters is that it does not grow during the next six periods.
        const auto fired = spy.count();
        QTest::qWait(30);
        QCOMPARE(spy.count(), fired);
    }

    void stopFromInsideTimeoutEndsARepeatingTimer()
    {
        ContinuousTimer timer;
        timer.setRepeating(true);
        int fired = 0;
        // Stopping while the signal is being emitted must also prevent the timer from arming
        // itself for the next period. The 30 ms wait below would have room for about ten more
        // shots.
        connect(&timer, &ContinuousTimer::timeout, &timer, [&] {
            ++fired;
            timer.stop();
        });
        timer.start(3ms);
        QTRY_COMPARE_WITH_TIMEOUT(fired, 1, 2000);
        QTest::qWait(30);
        QCOMPARE(fired, 1);
    }

    void stoppedTimerNeverFires()
    {
        ContinuousTimer timer;
        QSignalSpy spy(&timer, &ContinuousTimer::timeout);
        timer.start(5ms);
        timer.stop();
        QVERIFY(!timer.isActive());
        QTest::qWait(30);
        QCOMPARE(spy.count(), 0);
    }

    void restartReplacesTheDeadline()
    {
        ContinuousTimer timer;
        QSignalSpy spy(&timer, &ContinuousTimer::timeout);
        // Measured from before both starts. If the 5 ms deadline were still in force, the signal
        // would come well before 60 ms; if both were, the count would reach 2.
        const auto started = ContinuousClock::now();
        timer.start(5ms);
        timer.start(60ms);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 2000);
        QVERIFY(ContinuousClock::now() - started >= 60ms);
        QTest::qWait(20);
        QCOMPARE(spy.count(), 1);
    }

    void restartAfterExpiryWithoutReadingDoesNotFireEarly()
    {
        // The first arming expires while nobody runs the event loop; re-arming must
        // discard that expiry rather than deliver it as the new deadline.
        ContinuousTimer timer;
        QSignalSpy spy(&timer, &ContinuousTimer::timeout);
        timer.start(1ms);
        const auto busyUntil = ContinuousClock::now() + 5ms;
        // Spins instead of waiting with qWait, which would run the event loop and deliver the
        // first expiry.
        while (ContinuousClock::now() < busyUntil) { }
        // The 40 ms are counted from here. A leftover expiry from the first arming would fire
        // almost at once and fail the check below.
        const auto restarted = ContinuousClock::now();
        timer.start(40ms);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 2000);
        QVERIFY(ContinuousClock::now() - restarted >= 40ms);
    }

    void startAtFiresAtTheInstantAndAtOnceWhenPast()
    {
        ContinuousTimer timer;
        QSignalSpy spy(&timer, &ContinuousTimer::timeout);
        const auto deadline = ContinuousClock::now() + 25ms;
        timer.startAt(deadline);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 2000);
        QVERIFY(ContinuousClock::now() >= deadline);

        // An instant already past is due immediately, but the signal still waits for the event
        // loop: the count stays 1 right after the call and reaches 2 later.
        timer.startAt(ContinuousClock::now() - 1s);
        QCOMPARE(spy.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 2000);
    }

    void withoutDescriptorsItFallsBackAndStillFires()
    {
        // With every descriptor taken, the sanitizer runtime cannot open what its own type
        // checks need and reports a fault in its own code; the fallback is covered by the
        // ordinary build.
        if (TestBuild::sanitized())
            QSKIP("needs free file descriptors under the sanitizers");
        // Out of file descriptors, a timer that never fired would hang whatever waits
        // on it; the monotonic fallback keeps it working.
        std::vector<QString> errors;
        // The sink belongs to the shared logger and refers to a local vector, so it has to be
        // taken out again before this function ends.
        Logger::shared().systemSink = [&](Logger::LogLevel level, const QString &component, const QString &text) {
            if (level == Logger::LogLevel::Error && component == QLatin1String("app"))
                errors.push_back(text);
        };
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit low = saved;
        // Lowers only the soft limit, which the process may raise again up to the unchanged hard
        // limit. Capping it at 256 keeps the filling loop short, and a limit that is already lower
        // is kept.
        low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &low), 0);
        std::vector<int> filler;
        // Duplicates standard input until dup fails, which leaves no descriptor free below the
        // limit.
        for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
            filler.push_back(fd);

        // Has to be constructed while no descriptor is free. It stays degraded afterwards, even
        // though descriptors are available again by the time it is started.
        ContinuousTimer timer;

        // Everything is restored before the first check on the timer, because a failing QVERIFY
        // returns at once and would leave the process without descriptors and with a sink pointing
        // at a dead vector.
        for (int fd : filler)
            ::close(fd);
        setrlimit(RLIMIT_NOFILE, &saved);
        Logger::shared().systemSink = nullptr;

        QVERIFY(timer.isDegraded());
        QCOMPARE(errors.size(), std::size_t(1));
        QVERIFY(errors[0].startsWith(QStringLiteral("Continuous timer unavailable")));
        QSignalSpy spy(&timer, &ContinuousTimer::timeout);
        timer.start(5ms);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 2000);
        QVERIFY(!timer.isActive());
        // The fallback has to repeat as well. The count already includes the single shot above, so
        // reaching 3 takes two more.
        timer.setRepeating(true);
        timer.start(3ms);
        QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 3, 2000);
        timer.stop();
    }

    void deleteLaterFromTimeoutIsSafe()
    {
        auto *timer = new ContinuousTimer;
        // QPointer turns null when the object is destroyed, so the test can observe the deletion
        // without touching the timer.
        QPointer<ContinuousTimer> watch(timer);
        // deleteLater() postpones the destruction to the event loop, so the timer still exists
        // while its own signal emission returns.
        connect(timer, &ContinuousTimer::timeout, timer, [timer] { timer->deleteLater(); });
        timer->start(2ms);
        QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), 2000);
    }
};

QTEST_GUILESS_MAIN(TestContinuousTimer)
#include "tst_ContinuousTimer.moc"
