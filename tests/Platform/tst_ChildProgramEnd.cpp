// The programs the application starts end with it, whatever state they are in: the real video
// program and the web window's, started by a stand-in for the application as the application
// starts them and then stopped (as a debugger or a job-control stop leaves them), are gone soon
// after the application is killed or terminated, having ended in order (the web window keeps
// its frame), not cut short by their watchdog. A program continued while its application lives
// goes on; one whose end hangs is cut short.

#include "Platform/ChildProgramEnd.h"

#include "support/ChannelPrograms.h"
#include "support/ProcessTable.h"
#include "support/TestBuild.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

using namespace std::chrono_literals;

namespace {

// A sanitized program on a busy two-core machine starts slowly.
constexpr auto kStartWait = 90s;

// What a stopped program is given to be gone after its application ended. Under the sanitizers
// a program ends several times slower, checks its heap for leaks as it goes, and its watchdog
// gives it 30 s instead of 5.
std::chrono::milliseconds goneWithin()
{
    return TestBuild::sanitized() ? 45s : 10s;
}

// Starts prog_endingProgram with `arguments`, its standard error to `log`; true once it watches.
bool startEndingProgram(QProcess &program, const QStringList &arguments, const QString &log)
{
    program.setStandardErrorFile(log);
    program.start(TestBuild::helperProgram(QStringLiteral("prog_endingProgram")), arguments);
    return waitUntil([&] { return program.canReadLine() || program.state() == QProcess::NotRunning; }, kStartWait)
        && program.readLine() == "watching\n";
}

bool hasState(qint64 pid, char state)
{
    const std::optional<ProcessTable::Entry> entry = ProcessTable::entry(pid);
    return entry && entry->state == state;
}

} // namespace

class tst_ChildProgramEnd : public QObject {
    Q_OBJECT

private slots:
    void aStoppedProgramEndsWithItsApplication_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("signal");
        QTest::newRow("video program, application killed") << QStringLiteral("video") << SIGKILL;
        QTest::newRow("video program, application terminated") << QStringLiteral("video") << SIGTERM;
        QTest::newRow("web window, application killed") << QStringLiteral("web") << SIGKILL;
        QTest::newRow("web window, application terminated") << QStringLiteral("web") << SIGTERM;
    }

    void aStoppedProgramEndsWithItsApplication()
    {
        QFETCH(QString, program);
        QFETCH(int, signal);
        const bool web = program == QLatin1String("web");
        QTemporaryDir home;
        const QString log = home.filePath(QStringLiteral("log"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        QProcess application;
        application.setProcessEnvironment(environment);
        // A file, not a pipe: the program writes there after this side has stopped reading.
        application.setStandardErrorFile(log);
        application.start(
            TestBuild::helperProgram(QStringLiteral("prog_childProgramParent")),
            {program, TestBuild::path(web ? WENDELBROOK_WEB_WINDOW_PATH : WENDELBROOK_VIDEO_PROGRAM_PATH)});
        QVERIFY2(waitUntil([&] { return application.canReadLine() || application.state() == QProcess::NotRunning; },
                           kStartWait),
                 qPrintable(textOf(log)));
        const QByteArray ready = application.readLine().trimmed();
        QVERIFY2(ready.startsWith("ready "), qPrintable(textOf(log)));
        const qint64 pid = ready.mid(6).toLongLong();
        const KilledAtTheEnd leftover{pid};
        const std::optional<ProcessTable::Entry> started = ProcessTable::entry(pid);
        QVERIFY(started);
        QCOMPARE(started->parent, application.processId());

        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        QVERIFY(waitUntil([&] { return hasState(pid, 'T'); }));
        QElapsedTimer since;
        since.start();
        QCOMPARE(::kill(pid_t(application.processId()), signal), 0);
        QVERIFY2(waitUntil([&] { return !ProcessTable::isRunning(pid); }, goneWithin()),
                 qPrintable(QStringLiteral("still there after %1 ms\n").arg(since.elapsed()) + textOf(log)));
        QVERIFY(waitUntil([&] { return application.state() == QProcess::NotRunning; }));

        const QString said = textOf(log);
        QVERIFY2(!said.contains(QStringLiteral("did not end in time")), qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("Sanitizer")), qPrintable(said));
        if (web) {
            // Closed in order: the window's frame was kept.
            QVERIFY2(textOf(home.filePath(QStringLiteral("config/Wendelbrook/web-window.json")))
                         .contains(QStringLiteral("windowFrame")),
                     qPrintable(said));
        }
    }

    // Its application dies while nothing else would tell the program: its input and output
    // stay open (here with the test, as a channel another process still holds would). Only
    // the parent-death signal says so, and the program ends for that reason, stopped or not.
    void aProgramSeesItsApplicationDieThoughItsChannelStaysOpen_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("running") << false;
        QTest::newRow("stopped") << true;
    }

    void aProgramSeesItsApplicationDieThoughItsChannelStaysOpen()
    {
        QFETCH(bool, stopped);
        QTemporaryDir folder;
        const QString log = folder.filePath(QStringLiteral("log"));
        // The shell stands in for the application: the program is its child, and shares the
        // shell's output to the test.
        QProcess application;
        application.setStandardErrorFile(log);
        application.start(QStringLiteral("/bin/sh"),
                          {QStringLiteral("-c"), QStringLiteral("\"$0\" & echo $!; wait"),
                           TestBuild::helperProgram(QStringLiteral("prog_endingProgram"))});
        QByteArrayList lines;
        QVERIFY2(waitUntil(
                     [&] {
                         while (application.canReadLine())
                             lines.append(application.readLine().trimmed());
                         return lines.contains("watching") || application.state() == QProcess::NotRunning;
                     },
                     kStartWait),
                 qPrintable(textOf(log)));
        QVERIFY2(lines.size() == 2 && lines.contains("watching"), qPrintable(lines.join('|')));
        const qint64 pid = lines.at(lines.indexOf("watching") == 0 ? 1 : 0).toLongLong();
        const KilledAtTheEnd leftover{pid};
        const std::optional<ProcessTable::Entry> started = ProcessTable::entry(pid);
        QVERIFY(started);
        QCOMPARE(started->parent, application.processId());
        if (stopped) {
            QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
            QVERIFY(waitUntil([&] { return hasState(pid, 'T'); }));
        }

        QElapsedTimer since;
        since.start();
        application.kill();
        QVERIFY2(waitUntil([&] { return !ProcessTable::isRunning(pid); }, goneWithin()),
                 qPrintable(QStringLiteral("still there after %1 ms\n").arg(since.elapsed()) + textOf(log)));
        const QString said = textOf(log);
        QVERIFY2(said.contains(QStringLiteral("stand-in: The application has gone; ending")), qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("did not end in time")), qPrintable(said));
    }

    // A job-control stop and continue while the application lives: the program goes on, and
    // ends only when it is told to, for that reason.
    void continuedWhileItsApplicationLivesTheProgramGoesOn()
    {
        QTemporaryDir folder;
        const QString log = folder.filePath(QStringLiteral("log"));
        QProcess program;
        QVERIFY2(startEndingProgram(program, {}, log), qPrintable(textOf(log)));
        const qint64 pid = program.processId();
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        QVERIFY(waitUntil([&] { return hasState(pid, 'T'); }));
        QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
        QVERIFY(waitUntil([&] { return !hasState(pid, 'T'); }));
        // An end the continue had begun would come before this one's.
        QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
        QVERIFY(program.waitForFinished(int(std::chrono::milliseconds(kWaitLimit).count())));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        const QString said = textOf(log);
        QVERIFY2(said.contains(QStringLiteral("stand-in: Told to end (signal %1)").arg(SIGTERM)), qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("The application has gone")), qPrintable(said));
        // Its end over, the application's death tells it nothing more: a SIGCONT in the
        // runtime's exit would cancel the stop a sanitizer's leak check waits for, for good.
        QVERIFY2(said.contains(QStringLiteral("parent-death signal after the end: 0")), qPrintable(said));
    }

    // Its end begun, a program whose end never finishes leaves with a status of its own after a
    // few seconds, saying so, instead of holding what it holds for good.
    void anEndThatHangsIsCutShort()
    {
        QTemporaryDir folder;
        const QString log = folder.filePath(QStringLiteral("log"));
        QProcess program;
        QVERIFY2(startEndingProgram(program, {QStringLiteral("--hang")}, log), qPrintable(textOf(log)));
        QElapsedTimer since;
        since.start();
        program.terminate();
        QVERIFY(program.waitForFinished(int(std::chrono::milliseconds(kWaitLimit + 30s).count())));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), ChildProgramEnd::kOverdueStatus);
        // Not before its time: 5 s, 30 s in a sanitized build.
        QVERIFY2(since.elapsed() >= (TestBuild::sanitized() ? 30'000 : 5'000),
                 qPrintable(QString::number(since.elapsed())));
        QVERIFY2(textOf(log).endsWith(QStringLiteral("The stand-in did not end in time\n")), qPrintable(textOf(log)));
    }
};

QTEST_GUILESS_MAIN(tst_ChildProgramEnd)

#include "tst_ChildProgramEnd.moc"
