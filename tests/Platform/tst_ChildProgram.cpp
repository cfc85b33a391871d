// A program the application tells to end (terminated, or its input closed and left) while it is
// stopped, as a debugger or a job-control stop leaves it, is continued: it ends as it was told
// to, not killed once the wait is out.

#include "Platform/ChildProgram.h"

#include "support/ChannelPrograms.h"
#include "support/ProcessTable.h"
#include "support/WaitUntil.h"

#include <QProcess>
#include <QTest>

#include <csignal>
#include <optional>
#include <sys/types.h>

class tst_ChildProgram : public QObject {
    Q_OBJECT

private slots:
    void aStoppedProgramEndsAsItIsTold_data()
    {
        QTest::addColumn<bool>("terminated");
        QTest::addColumn<int>("status");
        QTest::newRow("ended: terminated") << true << 7;
        QTest::newRow("left: its input closed") << false << 5;
    }

    void aStoppedProgramEndsAsItIsTold()
    {
        QFETCH(bool, terminated);
        QFETCH(int, status);
        // Its own status on a termination, another at the end of its input.
        auto *process = new QProcess;
        process->start(QStringLiteral("/bin/sh"),
                       {QStringLiteral("-c"), QStringLiteral("trap 'exit 7' TERM; echo ready; read line; exit 5")});
        QVERIFY(process->waitForStarted());
        const qint64 pid = process->processId();
        const KilledAtTheEnd leftover{pid};
        QObject context;
        std::optional<int> exitCode;
        bool crashed = false;
        QObject::connect(process, &QProcess::finished, &context, [&](int code, QProcess::ExitStatus exitStatus) {
            exitCode = code;
            crashed = exitStatus == QProcess::CrashExit;
        });
        QVERIFY(waitUntil([&] { return process->canReadLine(); }));

        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        QVERIFY(waitUntil([&] {
            const std::optional<ProcessTable::Entry> entry = ProcessTable::entry(pid);
            return entry && entry->state == 'T';
        }));
        // Killed only after the test's whole wait: before that, only its own end ends it.
        if (terminated) {
            ChildProgram::end(process, kWaitLimit, QStringLiteral("test"), QStringLiteral("The stand-in"));
        } else {
            process->closeWriteChannel();
            ChildProgram::leave(process, kWaitLimit, QStringLiteral("test"), QStringLiteral("Late; killing it"));
        }
        QVERIFY(waitUntil([&] { return exitCode.has_value(); }, 2 * kWaitLimit));
        QVERIFY(!crashed);
        QCOMPARE(*exitCode, status);
    }
};

QTEST_GUILESS_MAIN(tst_ChildProgram)

#include "tst_ChildProgram.moc"
