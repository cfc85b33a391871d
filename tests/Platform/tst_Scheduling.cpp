#include "Platform/Scheduling.h"

#include "support/TestBuild.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTest>

using namespace std::chrono_literals;

class TestScheduling : public QObject {
    Q_OBJECT

private slots:
    void oneShotRunsOnceAfterItsDelayNeverInsideTheCall()
    {
        int runs = 0;
        const Cancel cancel = Scheduling::continuous()(0ms, [&] { ++runs; });
        QCOMPARE(runs, 0);
        QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 2000);
        QTest::qWait(20);
        QCOMPARE(runs, 1);
        cancel();
        cancel();
        QCOMPARE(runs, 1);
    }

    void actionsRunInDeadlineOrder()
    {
        QStringList order;
        const auto schedule = Scheduling::continuous();
        const Cancel late = schedule(30ms, [&] { order << "late"; });
        const Cancel early = schedule(2ms, [&] { order << "early"; });
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, 2000);
        QCOMPARE(order, (QStringList{"early", "late"}));
    }

    // A process whose every pending call held a descriptor of its own ran out of them
    // under a burst of calls (each message of a flood starting a time-out), and could then
    // open no file or socket.
    void manyPendingCallsHoldNoMoreDescriptorsThanOneAndRunInDeadlineOrder()
    {
        const auto schedule = Scheduling::continuous();
        const auto repeat = Scheduling::continuousRepeating();
        const Cancel first = schedule(1h, [] {});
        const auto descriptors = [] {
            return QDir(QStringLiteral("/proc/self/fd"))
                .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                .size();
        };
        const auto before = descriptors();

        QList<int> ran;
        std::vector<Cancel> cancels;
        // Delays in a scrambled order, 20 ms apart (more than a pause in this loop would
        // shift them), twenty calls each: those run in the order they were scheduled.
        // Every fifth call is cancelled.
        for (int i = 0; i < 500; ++i) {
            const int ms = 20 + 20 * ((i * 7) % 25);
            cancels.push_back(schedule(std::chrono::milliseconds(ms), [&ran, i, ms] { ran << ms * 1000 + i; }));
        }
        for (std::size_t i = 0; i < cancels.size(); i += 5)
            cancels[i]();
        int ticks = 0;
        Cancel ticking;
        ticking = repeat(20ms, [&] {
            if (++ticks == 3)
                ticking();
        });
        QCOMPARE(descriptors(), before);

        QTRY_COMPARE_WITH_TIMEOUT(ran.size(), 400, 10'000);
        QList<int> expected = ran;
        std::sort(expected.begin(), expected.end());
        QCOMPARE(ran, expected);
        QTRY_COMPARE_WITH_TIMEOUT(ticks, 3, 2000);
        first();
    }

    // Calls scheduled while the process had no descriptor to give still run, on time and in
    // order with those scheduled once descriptors are free again, and the timer they share
    // goes back to the continuous clock.
    void callsScheduledOutOfDescriptorsRunInOrderWithLaterOnes()
    {
        if (TestBuild::sanitized())
            QSKIP("needs free file descriptors under the sanitizers");
        QProcess program;
        program.start(TestBuild::helperProgram(QStringLiteral("prog_scheduledCallsOutOfDescriptors")));
        QVERIFY(program.waitForFinished(60'000));
        QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
        const QByteArrayList lines = program.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines,
                 (QByteArrayList{"timer descriptors while out: 0", "timer descriptors after: 1", "fallbacks: 1",
                                 "in order"}));
    }

    void cancelledActionNeverRuns()
    {
        bool ran = false;
        const Cancel cancel = Scheduling::continuous()(2ms, [&] { ran = true; });
        cancel();
        cancel();
        QTest::qWait(25);
        QVERIFY(!ran);
    }

    void ignoredCancelClosureStillRunsTheAction()
    {
        bool ran = false;
        (void)Scheduling::continuous()(2ms, [&] { ran = true; });
        QTRY_VERIFY_WITH_TIMEOUT(ran, 2000);
    }

    void actionCapturesAreReleasedOnceDoneOrCancelled()
    {
        auto payload = std::make_shared<int>(1);
        std::weak_ptr<int> watch = payload;
        Cancel fired = Scheduling::continuous()(1ms, [payload] {});
        Cancel cancelled = Scheduling::continuous()(1h, [payload = std::move(payload)] {});
        cancelled();
        QTRY_VERIFY_WITH_TIMEOUT(watch.expired(), 2000);
    }

    void repeatingRunsUntilItCancelsItself()
    {
        int runs = 0;
        Cancel cancel;
        cancel = Scheduling::continuousRepeating()(3ms, [&] {
            if (++runs == 3)
                cancel();
        });
        QTRY_COMPARE_WITH_TIMEOUT(runs, 3, 2000);
        QTest::qWait(25);
        QCOMPARE(runs, 3);
    }

    void postRunsLaterInOrder()
    {
        QStringList order;
        Scheduling::post([&] { order << "first"; });
        Scheduling::post([&] { order << "second"; });
        order << "caller";
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, 2000);
        QCOMPARE(order, (QStringList{"caller", "first", "second"}));
    }

    // Work under way when the application object goes still ends, from its destruction:
    // waiters of results settled on the last turn resume (and those they resume in turn),
    // and an exchange that waits for the network gives up. Left suspended, none of their
    // coroutine frames would ever be freed.
    void workUnderWayEndsWhenTheApplicationGoes()
    {
        QProcess program;
        program.start(TestBuild::helperProgram(QStringLiteral("prog_workAtExit")));
        QVERIFY(program.waitForFinished(60'000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        // Under the sanitizers a frame left behind would also be a leak, and a non-zero exit.
        QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
        QByteArrayList lines = program.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.takeLast(), QByteArray("gone"));
        std::sort(lines.begin(), lines.end());
        QCOMPARE(lines, (QByteArrayList{"exchange ended: CancelledError", "joined 2", "result 1"}));
    }
};

QTEST_GUILESS_MAIN(TestScheduling)
#include "tst_Scheduling.moc"
