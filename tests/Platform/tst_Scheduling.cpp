#include "Platform/Scheduling.h"

#include "support/TestBuild.h"

#include <QCoreApplication>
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
