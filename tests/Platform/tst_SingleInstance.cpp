/*
 * Checks how a later start of the program hands its links over a local socket to the copy already
 * running, and how the listening side deals with stale files, malformed senders and folders open
 * to others. Each test works in a temporary folder of its own. Where a second program is needed,
 * runForwarder() plays it in a child process, while plain QLocalSockets send what breaks the
 * format. Arrivals are counted by signal spies, which are attached before the sender connects.
 */
#include "Platform/SingleInstance.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class TestSingleInstance : public QObject {
    Q_OBJECT

    QString forwarder() const { return QCoreApplication::applicationDirPath() + QStringLiteral("/prog_forwardLinks"); }

    // Returns the child's exit code, or -1 when it did not start within 5 s or is still running
    // after 10 s. The tests expect 0 when a running copy took the message and 1 when none was
    // there.
    int runForwarder(const QStringList &args)
    {
        QProcess process;
        process.start(forwarder(), args);
        if (!process.waitForStarted(5000))
            return -1;
        // Keep serving the running copy's side while the child talks to it.
        QElapsedTimer waited;
        waited.start();
        // qWait() turns the event loop in short steps. A blocking waitForFinished() would give the
        // listener, which lives in this same thread, no turn until the child had ended.
        while (process.state() != QProcess::NotRunning && waited.elapsed() < 10000)
            QTest::qWait(5);
        return process.state() == QProcess::NotRunning ? process.exitCode() : -1;
    }

private slots:
    void laterStartHandsLinksToRunningCopy()
    {
        QTemporaryDir dir;
        const QString socketPath = dir.filePath(QStringLiteral("run/instance.sock"));
        SingleInstance running(socketPath);
        QVERIFY(running.listen());
        // The "run" folder does not exist beforehand, so listen() has to create it, and without
        // read permission for group or others.
        QCOMPARE(QFileInfo(QFileInfo(socketPath).absolutePath()).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());

        QSignalSpy links(&running, &SingleInstance::linkReceived);
        QSignalSpy reopen(&running, &SingleInstance::reopenRequested);
        QCOMPARE(runForwarder({socketPath, QStringLiteral("wendelbrook://open"), QStringLiteral("wendelbrook://open?x=1")}), 0);
        QCOMPARE(links.size(), 2);
        QCOMPARE(links.at(0).at(0).toString(), QStringLiteral("wendelbrook://open"));
        QCOMPARE(links.at(1).at(0).toString(), QStringLiteral("wendelbrook://open?x=1"));
        QCOMPARE(reopen.size(), 0);

        // A start without links still reaches the running copy, as a request to reopen; the start
        // with links above must not raise that request as well.
        QCOMPARE(runForwarder({socketPath}), 0);
        QCOMPARE(reopen.size(), 1);
    }

    void noRunningCopyMeansForwardingFails()
    {
        QTemporaryDir dir;
        QCOMPARE(runForwarder({dir.filePath(QStringLiteral("instance.sock")), QStringLiteral("wendelbrook://open")}), 1);
    }

    void staleSocketIsReplaced()
    {
        QTemporaryDir dir;
        const QString socketPath = dir.filePath(QStringLiteral("instance.sock"));
        {
            SingleInstance crashed(socketPath);
            QVERIFY(crashed.listen());
        }
        // Leave a socket file behind as a crashed copy would.
        QFile stale(socketPath);
        // Whether or not the first instance removed its socket file on destruction, something now
        // stands at the path when the next listen() comes: a plain file is put there if nothing
        // was left.
        if (!stale.exists()) {
            QVERIFY(stale.open(QIODevice::WriteOnly));
            stale.close();
        }
        SingleInstance running(socketPath);
        QVERIFY(running.listen());
    }

    void malformedSenderIsDropped()
    {
        QTemporaryDir dir;
        const QString socketPath = dir.filePath(QStringLiteral("instance.sock"));
        SingleInstance running(socketPath);
        QVERIFY(running.listen());
        QSignalSpy links(&running, &SingleInstance::linkReceived);

        QLocalSocket garbage;
        garbage.connectToServer(socketPath);
        QVERIFY(garbage.waitForConnected(2000));
        // The second line is well formed on its own, but the bad first line must end the
        // connection before any link is taken from it.
        garbage.write("hello there\nlink wendelbrook://open\n");
        QTRY_COMPARE(garbage.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(links.size(), 0);

        QLocalSocket endless;
        endless.connectToServer(socketPath);
        QVERIFY(endless.waitForConnected(2000));
        // No newline ever comes, so the receiver has to drop the sender on length alone instead of
        // buffering while it waits for the line to end.
        endless.write("link " + QByteArray(SingleInstance::kMaxLineLength * 2, 'a'));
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
        QVERIFY(!viaLink.listen());

        // A folder with loose permissions is tightened before use.
        QVERIFY(chmod(QFile::encodeName(folder).constData(), 0777) == 0);
        SingleInstance running(folder + QStringLiteral("/instance.sock"));
        QVERIFY(running.listen());
        QCOMPARE(QFileInfo(folder).permissions() & (QFile::WriteOther | QFile::ExeOther | QFile::WriteGroup),
                 QFile::Permissions());
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_SingleInstance.moc"
