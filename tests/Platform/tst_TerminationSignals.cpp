// A termination signal while the application starts: the event loop ends the start in
// order where it turns, however many signals came before it read one, and where a step holds
// the main thread for good the process still ends, by the signal, once the start had 5 s (30 s
// sanitized) to end in order.

#include "support/TestBuild.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/stat.h>

class TestTerminationSignals : public QObject {
    Q_OBJECT

    static bool waitForLine(QProcess &program, const QByteArray &line, QByteArray &output)
    {
        return waitUntil([&] {
                   output += program.readAllStandardOutput();
                   return output.contains(line + '\n') || program.state() == QProcess::NotRunning;
               })
            && output.contains(line + '\n');
    }

private slots:
    void aStartThatNeverGivesTheLoopATurnEndsByTheSignal()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("never-written"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QProcess program;
        program.start(TestBuild::helperProgram(QStringLiteral("prog_terminationDuringStart")),
                      {QStringLiteral("held"), fifo});
        QVERIFY(program.waitForStarted(int(kWaitLimit.count())));
        QByteArray output;
        QVERIFY(waitForLine(program, "installed", output));

        const std::chrono::seconds endWithin(TestBuild::sanitized() ? 30 : 5);
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
        QVERIFY(program.waitForFinished(int((endWithin + kWaitLimit).count())));
        const std::chrono::milliseconds took(sinceSignal.elapsed());
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        QCOMPARE(program.exitCode(), SIGTERM);
        QVERIFY(program.readAllStandardError().contains(
            "wendelbrook: the start did not end in time after a termination signal; ending without tearing down"));
        QVERIFY(!(output + program.readAllStandardOutput()).contains("opened"));
        // The start had its time to end in order, and not much more.
        QVERIFY2(took >= endWithin - std::chrono::milliseconds(100), qPrintable(QString::number(took.count())));
        QVERIFY2(took < endWithin + kWaitLimit, qPrintable(QString::number(took.count())));
    }

    void aStartWhoseLoopTurnsEndsInOrder_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("one signal") << QStringLiteral("turning");
        // More signals than the way to the event loop holds, before the loop has read one:
        // a handler that waited for room would hold the thread it interrupted for good.
        QTest::newRow("a flood of signals before the loop reads") << QStringLiteral("flooded");
    }

    void aStartWhoseLoopTurnsEndsInOrder()
    {
        QFETCH(QString, mode);
        QProcess program;
        program.start(TestBuild::helperProgram(QStringLiteral("prog_terminationDuringStart")), {mode});
        QVERIFY(program.waitForStarted(int(kWaitLimit.count())));
        QByteArray output;
        QVERIFY(waitForLine(program, "installed", output));
        if (mode == QLatin1String("flooded"))
            QVERIFY2(waitForLine(program, "flooded", output), program.readAllStandardError().constData());
        else
            QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
        QVERIFY(program.waitForFinished(int(kWaitLimit.count())));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY((output + program.readAllStandardOutput()).contains("ended in order\n"));
        QVERIFY(!program.readAllStandardError().contains("did not end in time"));
    }
};

QTEST_GUILESS_MAIN(TestTerminationSignals)
#include "tst_TerminationSignals.moc"
