#include "Platform/Desktop/InstanceLock.h"
#include "Platform/Desktop/SingleInstance.h"

#include "support/PrivateSessionBus.h"
#include "support/TestBuild.h"
#include "support/WaitUntil.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// One start of the miniature program, with what it printed so far.
struct Start {
    ~Start()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }

    QProcess process;
    QByteArray output;
    QByteArray errors;

    QByteArrayList lines()
    {
        output += process.readAllStandardOutput();
        QByteArrayList all = output.split('\n');
        all.removeLast();
        return all;
    }
    QByteArray errorText()
    {
        errors += process.readAllStandardError();
        return errors;
    }
    bool waitForLine(const QByteArray &line)
    {
        return waitUntil([&] { return lines().contains(line); });
    }
    bool waitForExit()
    {
        return waitUntil([&] { return process.state() == QProcess::NotRunning; });
    }
    qint64 pid() const { return process.processId(); }
};

// Binds a socket file without listening on it: connections to it are refused. Answers
// the descriptor, or -1.
int bindWithoutListening(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof(address.sun_path));
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateSessionBus> m_bus;
    QTemporaryDir m_scratch;

    // With the bus, children meet on the test's private bus; without it they get an
    // address where nothing listens, never the user's own session.
    std::unique_ptr<Start> start(const QString &socketPath, int waitMs, const QStringList &links, bool withBus)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   withBus ? m_bus->address()
                           : QStringLiteral("unix:path=") + m_scratch.filePath(QStringLiteral("no-bus")));
        env.remove(QStringLiteral("DISPLAY"));
        auto copy = std::make_unique<Start>();
        copy->process.setProcessEnvironment(env);
        copy->process.start(TestBuild::helperProgram(QStringLiteral("prog_singleInstance")),
                            QStringList{socketPath, QString::number(waitMs)} + links);
        return copy;
    }

    // A later start that must hand `links` over and end well.
    bool handsOver(const QString &socketPath, const QStringList &links, bool withBus)
    {
        // The running copy may go without its core for seconds on a loaded machine.
        auto later = start(socketPath, int(kWaitLimit.count()), links, withBus);
        return later->waitForExit() && later->process.exitCode() == 0
            && later->lines() == QByteArrayList{"handed over"};
    }

    static void addBusColumn()
    {
        QTest::addColumn<bool>("withBus");
        QTest::newRow("session bus") << true;
        QTest::newRow("no session bus") << false;
    }

    bool busMissing(bool withBus) const { return withBus && !m_bus->isRunning(); }

private slots:
    void initTestCase()
    {
        // This process's own SingleInstance objects stay off every bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                "unix:path=" + QFile::encodeName(m_scratch.filePath(QStringLiteral("no-bus"))));
        m_bus = std::make_unique<PrivateSessionBus>();
    }

    void laterStartsReachTheRunningCopy_data() { addBusColumn(); }
    void laterStartsReachTheRunningCopy()
    {
        QFETCH(bool, withBus);
        if (busMissing(withBus))
            QSKIP(qPrintable(m_bus->skipReason()));
        QTemporaryDir dir;
        const QString socketPath = dir.filePath(QStringLiteral("run/wendelbrook/instance.sock"));
        auto running = start(socketPath, 5000, {}, withBus);
        QVERIFY(running->waitForLine("running"));

        QVERIFY(handsOver(socketPath, {QStringLiteral("wendelbrook://open"), QStringLiteral("wendelbrook://open?x=1")},
                          withBus));
        QVERIFY(running->waitForLine("link wendelbrook://open?x=1"));
        QVERIFY(handsOver(socketPath, {}, withBus));
        QVERIFY(running->waitForLine("reopen"));
        QCOMPARE(running->lines(),
                 (QByteArrayList{"running", "link wendelbrook://open", "link wendelbrook://open?x=1", "reopen"}));

        if (withBus) {
            // The desktop's own way in, with more links than one request may bring.
            QDBusConnection desktop = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("desktop"));
            QStringList many;
            for (int i = 0; i < 20; ++i)
                many.append(QStringLiteral("wendelbrook://open?n=%1").arg(i));
            QDBusMessage open = QDBusMessage::createMethodCall(
                QStringLiteral("com.wendelbrook.Wendelbrook"), QStringLiteral("/com/wendelbrook/Wendelbrook"),
                QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"));
            open << many << QVariantMap();
            QCOMPARE(desktop.call(open, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
            QVERIFY(running->waitForLine("link wendelbrook://open?n=15"));
            // The reply came after every accepted link was printed, the last one included:
            // all of them are in the pipe already.
            while (running->process.waitForReadyRead(0)) { }
            QCOMPARE(running->lines().size(), 4 + 16);
            QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
        }

        // An orderly end takes the socket along.
        running->process.terminate();
        QVERIFY(running->waitForExit());
        QCOMPARE(running->process.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(socketPath));
    }

    void stoppedCopyIsNotReplaced_data() { addBusColumn(); }
    void stoppedCopyIsNotReplaced()
    {
        QFETCH(bool, withBus);
        if (busMissing(withBus))
            QSKIP(qPrintable(m_bus->skipReason()));
        QTemporaryDir dir;
        const QString socketPath = dir.filePath(QStringLiteral("wendelbrook/instance.sock"));
        auto running = start(socketPath, 5000, {}, withBus);
        QVERIFY(running->waitForLine("running"));

        ::kill(pid_t(running->pid()), SIGSTOP);
        auto later = start(socketPath, 300, {QStringLiteral("wendelbrook://open?late")}, withBus);
        const bool ended = later->waitForExit();
        ::kill(pid_t(running->pid()), SIGCONT);
        QVERIFY(ended);
        QCOMPARE(later->lines(), QByteArrayList{"unanswered"});
        QCOMPARE(later->process.exitCode(), 1);
        QVERIFY(later->errorText().contains("did not answer"));
        QVERIFY(later->errorText().contains("process " + QByteArray::number(running->pid())));
        QVERIFY(QFileInfo::exists(socketPath));

        // The copy that was stopped is still the one that runs.
        QVERIFY(handsOver(socketPath, {QStringLiteral("wendelbrook://open?after")}, withBus));
        QVERIFY(running->waitForLine("link wendelbrook://open?after"));
    }

    // The session bus stops answering while the copy runs (a logout under way, a bus that
    // hangs): told to end, the copy still ends within the 5 s a signalled end has, and takes
    // its socket along, instead of waiting on the bus to take its name back.
    void aCopyEndsInTimeWhenTheBusHangs()
    {
        if (busMissing(true))
            QSKIP(qPrintable(m_bus->skipReason()));
        QTemporaryDir dir;
        const QString socketPath = dir.filePath(QStringLiteral("wendelbrook/instance.sock"));
        auto running = start(socketPath, 5000, {}, true);
        QVERIFY(running->waitForLine("running"));

        const pid_t bus = pid_t(m_bus->processId());
        QCOMPARE(::kill(bus, SIGSTOP), 0);
        const auto continued = qScopeGuard([bus] { ::kill(bus, SIGCONT); });
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        running->process.terminate();
        QVERIFY2(running->process.waitForFinished(TestBuild::sanitized() ? 30'000 : 5'000),
                 qPrintable(QStringLiteral("still running after %1 ms").arg(sinceSignal.elapsed())));
        QCOMPARE(running->process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(running->process.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(socketPath));
    }

    void foreignFolderIsRefusedVisibly_data() { addBusColumn(); }
    void foreignFolderIsRefusedVisibly()
    {
        QFETCH(bool, withBus);
        if (busMissing(withBus))
            QSKIP(qPrintable(m_bus->skipReason()));
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("wendelbrook"));
        QVERIFY(QDir().mkdir(folder));
        if (::chown(QFile::encodeName(folder).constData(), 65534, 65534) != 0)
            QSKIP("Giving a folder to another user needs root");
        const QString socketPath = folder + QStringLiteral("/instance.sock");

        auto first = start(socketPath, 1000, {}, withBus);
        const QByteArray expected = "The folder " + QFile::encodeName(folder) + " belongs to another user (uid 65534).";
        if (!withBus) {
            QVERIFY(first->waitForExit());
            QCOMPARE(first->lines(), QByteArrayList{"refused"});
            QCOMPARE(first->process.exitCode(), 2);
            QVERIFY2(first->errorText().contains(expected), first->errorText().constData());
            return;
        }
        // The bus name still keeps the copy single; the folder is reported all the same.
        QVERIFY(first->waitForLine("running"));
        QVERIFY(waitUntil([&] { return first->errorText().contains(expected); }));
        QVERIFY(!QFileInfo::exists(socketPath));
        QVERIFY(handsOver(socketPath, {QStringLiteral("wendelbrook://open")}, withBus));
        QVERIFY(first->waitForLine("link wendelbrook://open"));
    }

    void simultaneousStartsLeaveOneCopy_data() { addBusColumn(); }
    void simultaneousStartsLeaveOneCopy()
    {
        QFETCH(bool, withBus);
        if (busMissing(withBus))
            QSKIP(qPrintable(m_bus->skipReason()));
        QTemporaryDir dir;
        const QString socketPath = dir.filePath(QStringLiteral("run/wendelbrook/instance.sock"));
        std::vector<std::unique_ptr<Start>> starts;
        for (int i = 0; i < 6; ++i)
            starts.push_back(start(socketPath, int(kWaitLimit.count()),
                                   {QStringLiteral("wendelbrook://open?n=%1").arg(i)}, withBus));
        QVERIFY(waitUntil(
            [&] { return std::all_of(starts.begin(), starts.end(), [](auto &s) { return !s->lines().isEmpty(); }); },
            2 * kWaitLimit));

        Start *running = nullptr;
        QSet<QByteArray> expected;
        for (int i = 0; i < 6; ++i) {
            Start &s = *starts[size_t(i)];
            if (s.lines().first() == "running") {
                QVERIFY2(!running, "two copies run");
                running = &s;
                continue;
            }
            QCOMPARE(s.lines(), QByteArrayList{"handed over"});
            QVERIFY(s.waitForExit());
            QCOMPARE(s.process.exitCode(), 0);
            expected.insert("link wendelbrook://open?n=" + QByteArray::number(i));
        }
        QVERIFY(running);
        QVERIFY(waitUntil([&] { return running->lines().size() == 6; }));
        const QByteArrayList received = running->lines().mid(1);
        QCOMPARE(QSet<QByteArray>(received.begin(), received.end()), expected);
    }

    // A start from a terminal without the session's bus, and one from the desktop.
    void startsWithAndWithoutBusMeet_data()
    {
        QTest::addColumn<bool>("runningHasBus");
        QTest::newRow("running copy on the bus") << true;
        QTest::newRow("running copy without the bus") << false;
    }
    void startsWithAndWithoutBusMeet()
    {
        QFETCH(bool, runningHasBus);
        if (busMissing(true))
            QSKIP(qPrintable(m_bus->skipReason()));
        QTemporaryDir dir;
        const QString socketPath = dir.filePath(QStringLiteral("wendelbrook/instance.sock"));
        auto running = start(socketPath, 5000, {}, runningHasBus);
        QVERIFY(running->waitForLine("running"));
        QVERIFY(handsOver(socketPath, {QStringLiteral("wendelbrook://open")}, !runningHasBus));
        QVERIFY(running->waitForLine("link wendelbrook://open"));
    }

    void leftoverSocketIsReplaced_data()
    {
        QTest::addColumn<bool>("realSocket");
        QTest::newRow("socket nobody listens on") << true;
        QTest::newRow("plain file") << false;
    }
    void leftoverSocketIsReplaced()
    {
        QFETCH(bool, realSocket);
        QTemporaryDir dir;
        const QString socketPath = dir.filePath(QStringLiteral("instance.sock"));
        if (realSocket) {
            // What a copy that crashed leaves: the file of a socket whose listener is gone.
            const int fd = bindWithoutListening(socketPath);
            QVERIFY(fd >= 0);
            ::close(fd);
        } else {
            QFile stale(socketPath);
            QVERIFY(stale.open(QIODevice::WriteOnly));
        }
        SingleInstance running(socketPath);
        running.setHandOverWait(200ms);
        QCOMPARE(running.claim({}).outcome, SingleInstance::Outcome::Running);
        QVERIFY(running.isListening());
    }

    void liveListenerIsNeverRemoved()
    {
        QTemporaryDir dir;
        const QString socketPath = dir.filePath(QStringLiteral("instance.sock"));
        // Something listens but holds no lock (a copy of an older build) and cannot answer
        // while the claim blocks this thread: the start gives up and leaves it alone.
        QLocalServer older;
        QVERIFY(older.listen(socketPath));
        SingleInstance later(socketPath);
        later.setHandOverWait(200ms);
        const SingleInstance::Claim claim = later.claim({QStringLiteral("wendelbrook://open")});
        QCOMPARE(claim.outcome, SingleInstance::Outcome::Unanswered);
        QCOMPARE(claim.message,
                 QStringLiteral("Wendelbrook is already running but did not answer within 200 ms; "
                                "this start ends without starting a second copy."));
        QVERIFY(!later.isListening());
        QVERIFY(older.waitForNewConnection(int(kWaitLimit.count())));
        QLocalSocket probe;
        probe.connectToServer(socketPath);
        QVERIFY(probe.waitForConnected(int(kWaitLimit.count())));
    }

    void startingCopyKeepsItsSocket()
    {
        QTemporaryDir dir;
        const QString socketPath = dir.filePath(QStringLiteral("instance.sock"));
        // A copy between making its socket and listening on it: it holds the lock, and
        // connections to its socket are refused for a moment.
        InstanceLock lock(dir.filePath(QStringLiteral("instance.lock")));
        QCOMPARE(lock.tryAcquire(), InstanceLock::Result::Acquired);
        const int fd = bindWithoutListening(socketPath);
        QVERIFY(fd >= 0);
        const QByteArray socketFile = QFile::encodeName(socketPath);
        struct stat before { };
        QCOMPARE(::stat(socketFile.constData(), &before), 0);

        SingleInstance later(socketPath);
        later.setHandOverWait(200ms);
        const SingleInstance::Claim claim = later.claim({});
        QCOMPARE(claim.outcome, SingleInstance::Outcome::Unanswered);
        QVERIFY(
            claim.message.startsWith(QStringLiteral("Wendelbrook (process %1) is already running").arg(::getpid())));
        struct stat after { };
        QCOMPARE(::stat(socketFile.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        ::close(fd);
    }

    // Anything at the lock's name that takes an flock serves as the lock, a FIFO too. A later
    // start read the lock for the holder's process id, and that read waited on the FIFO for as
    // long as the running copy lived; now the message names no process.
    void aFifoAtTheLocksPlaceHoldsNoLaterStart()
    {
        QTemporaryDir dir;
        const QString socketPath = dir.filePath(QStringLiteral("instance.sock"));
        const QString lockPath = dir.filePath(QStringLiteral("instance.lock"));
        QCOMPARE(::mkfifo(QFile::encodeName(lockPath).constData(), 0600), 0);
        InstanceLock lock(lockPath);
        QCOMPARE(lock.tryAcquire(), InstanceLock::Result::Acquired);
        const int fd = bindWithoutListening(socketPath);
        QVERIFY(fd >= 0);

        SingleInstance later(socketPath);
        later.setHandOverWait(200ms);
        const SingleInstance::Claim claim = later.claim({});
        QCOMPARE(claim.outcome, SingleInstance::Outcome::Unanswered);
        QCOMPARE(claim.message,
                 QStringLiteral("Wendelbrook is already running but did not answer within 200 ms; "
                                "this start ends without starting a second copy."));
        ::close(fd);
    }

    void malformedSenderIsDropped()
    {
        QTemporaryDir dir;
        const QString socketPath = dir.filePath(QStringLiteral("instance.sock"));
        SingleInstance running(socketPath);
        QCOMPARE(running.claim({}).outcome, SingleInstance::Outcome::Running);
        QSignalSpy links(&running, &SingleInstance::linkReceived);

        QLocalSocket garbage;
        garbage.connectToServer(socketPath);
        QVERIFY(garbage.waitForConnected(int(kWaitLimit.count())));
        garbage.write("hello there\nlink wendelbrook://open\n");
        QTRY_COMPARE(garbage.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(links.size(), 0);

        QLocalSocket endless;
        endless.connectToServer(socketPath);
        QVERIFY(endless.waitForConnected(int(kWaitLimit.count())));
        endless.write("link " + QByteArray(2 * 8192, 'a'));
        QTRY_COMPARE(endless.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(links.size(), 0);
    }

    void refusesFolderOthersCanEnter()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(folder));
        // A symlink in place of the folder must not be followed.
        const QString linkFolder = dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(folder, linkFolder));
        SingleInstance viaLink(linkFolder + QStringLiteral("/instance.sock"));
        const SingleInstance::Claim refused = viaLink.claim({});
        QCOMPARE(refused.outcome, SingleInstance::Outcome::Refused);
        QVERIFY(refused.message.contains(linkFolder));

        // A folder with loose permissions is tightened before use.
        QVERIFY(chmod(QFile::encodeName(folder).constData(), 0777) == 0);
        SingleInstance running(folder + QStringLiteral("/instance.sock"));
        QCOMPARE(running.claim({}).outcome, SingleInstance::Outcome::Running);
        QCOMPARE(QFileInfo(folder).permissions() & (QFile::WriteOther | QFile::ExeOther | QFile::WriteGroup),
                 QFile::Permissions());
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_SingleInstance.moc"
