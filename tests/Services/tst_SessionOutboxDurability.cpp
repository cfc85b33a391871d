// Nothing stored is lost: the outbox runs in a child process (prog_outboxWorker) that
// appends events and delivers them to a Phoenix test server, and is killed with SIGKILL
// at random moments (while starting, restoring, appending, writing, pushing or waiting for
// a reply) and started again. Every event whose append had been reported before the kill
// must reach the server at least once, in the order of appending, and the stored blob
// must be readable after every kill.

#include "Settings/UserDefaults.h"
#include "Services/SessionOutbox.h"
#include "Services/StoredOutbox.h"
#include "Services/FileOutboxStorage.h"
#include "support/LogCapture.h"
#include "support/PhoenixTestServer.h"
#include "support/TestBuild.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <map>
#include <set>

using namespace std::chrono_literals;

namespace {

constexpr int kCycles = 30;
// 30 runs of 16 stay below the capacity of 500, so no event can be evicted.
constexpr int kEventsPerRun = 16;

QString worker()
{
    return TestBuild::helperProgram(QStringLiteral("prog_outboxWorker"));
}

// "appended RUN NUMBER" lines of a child's output; a line cut short by the kill is not one.
QList<int> reportedKeys(const QByteArray &output)
{
    QList<QByteArray> lines = output.split('\n');
    // What follows the last line break is no whole line.
    lines.removeLast();
    QList<int> keys;
    for (const QByteArray &line : std::as_const(lines)) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 3 && words.at(0) == "appended")
            keys.append(words.at(1).toInt() * 1000 + words.at(2).toInt());
    }
    return keys;
}

} // namespace

class SessionOutboxDurabilityTest : public QObject {
    Q_OBJECT

    // Reads the stored queue as the next start would, from a copy of the outbox file beside
    // the settings at `path`. Fails the test when the file or the blob is damaged in any way.
    static std::optional<QList<SessionOutbox::Event>> storedQueue(const QTemporaryDir &dir, const QString &path)
    {
        const QString outboxPath = FileOutboxStorage::pathBeside(path);
        if (!QFile::exists(outboxPath))
            return QList<SessionOutbox::Event>{};
        const QString copy = dir.filePath(QStringLiteral("inspect.json"));
        QFile::remove(copy);
        if (!QFile::copy(outboxPath, copy))
            return std::nullopt;
        LogCapture log(false);
        const auto blob = FileOutboxStorage(copy).load();
        if (!blob)
            return QList<SessionOutbox::Event>{};
        const auto elements = StoredOutbox::decodeLossy(*blob);
        const QList<SessionOutbox::Event> events = SessionOutbox::restore(blob);
        if (!log.lines().empty() || qsizetype(elements.size()) != events.size()
            || AnyCodable::decode(*blob)[QStringLiteral("version")] != AnyCodable(1))
            return std::nullopt;
        return events;
    }

private slots:
    void killedAtAnyMomentLosesNothing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        PhoenixTestServer server;
        QVERIFY(server.isListening());
        server.setReply(QStringLiteral("start_pomo"), PhoenixTestServer::Reply::ok({}, 1ms));

        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("seed %u", seed);
        QRandomGenerator random(seed);

        QList<int> reported;
        int killedMidRun = 0;
        int emptyLocksCleared = 0;
        for (int run = 1; run <= kCycles; ++run) {
            const int connectionsBefore = server.connectionCount();
            QProcess child;
            child.setProcessChannelMode(QProcess::SeparateChannels);
            child.start(worker(),
                        {path, server.url().toString(), QString::number(run), QString::number(kEventsPerRun),
                         QString::number(random.generate())});
            QVERIFY2(child.waitForStarted(int(kWaitLimit.count())), qPrintable(child.errorString()));

            // Every fourth kill lands anywhere from the start (restoring, connecting, the first
            // delivery), the others while events are appended and delivered.
            const bool early = run % 4 == 1;
            const auto killAfter = std::chrono::milliseconds(early ? random.bounded(0, 40) : random.bounded(0, 120));
            QByteArray output;
            QElapsedTimer elapsed;
            elapsed.start();
            waitUntil(
                [&] {
                    output += child.readAllStandardOutput();
                    if (!early && !output.contains("ready\n"))
                        elapsed.restart();
                    return elapsed.elapsed() >= killAfter.count() || child.state() != QProcess::Running;
                },
                5s);
            QCOMPARE(child.state(), QProcess::Running);
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(int(kWaitLimit.count())));
            output += child.readAllStandardOutput();
            const QList<int> keys = reportedKeys(output);
            reported += keys;
            killedMidRun += keys.size() < kEventsPerRun ? 1 : 0;

            // Everything the child sent is in before the next one starts.
            if (server.connectionCount() > connectionsBefore)
                QVERIFY(server.waitForClosed(server.connectionCount() - 1));

            // A kill between the settings creating their lock file (or the lock guarding a
            // stale lock's removal) and writing the owner into it leaves an empty lock, which
            // is only taken as stale after 30 s; until then every write fails. The
            // application clears such locks as it starts, and the dead child holds nothing
            // any more.
            for (const QString &lock : {path + QStringLiteral(".lock"), path + QStringLiteral(".lock.rmlock")}) {
                if (QFileInfo::exists(lock) && QFileInfo(lock).size() == 0 && QFile::remove(lock))
                    ++emptyLocksCleared;
            }

            const auto stored = storedQueue(dir, path);
            QVERIFY2(stored,
                     qPrintable(QStringLiteral("stored queue damaged after kill %1 (seed %2)").arg(run).arg(seed)));
            QVERIFY(QDir(dir.path()).entryList({QStringLiteral("*.unreadable*")}, QDir::Files).isEmpty());
        }
        // The queue has a file of its own: no append touched the settings.
        QVERIFY(!QFile::exists(path));
        // The kills did land in the middle of the work, not only after it.
        QVERIFY(killedMidRun > kCycles / 4);
        QVERIFY(!reported.isEmpty());

        // A last start that is left alone delivers whatever is still stored.
        QProcess last;
        last.start(
            worker(),
            {path, server.url().toString(), QString::number(kCycles + 1), QStringLiteral("0"), QStringLiteral("0")});
        QVERIFY(last.waitForStarted(int(kWaitLimit.count())));
        QByteArray output;
        const bool drained = waitUntil([&] {
            output += last.readAllStandardOutput();
            return output.contains("drained");
        });
        if (!drained) {
            last.kill();
            last.waitForFinished(5000);
        }
        QVERIFY2(drained,
                 qPrintable(QStringLiteral("last start did not drain: %1 / files: %2")
                                .arg(QString::fromUtf8(last.readAllStandardError().right(3000)),
                                     QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(u' '))));
        // The exit may already have been seen while the output was read: waiting for a process
        // that has finished reports failure.
        QVERIFY2(last.state() == QProcess::NotRunning || last.waitForFinished(int(kWaitLimit.count())),
                 last.readAllStandardError().right(3000).constData());
        QCOMPARE(last.exitStatus(), QProcess::NormalExit);
        QCOMPARE(last.exitCode(), 0);
        QCOMPARE(storedQueue(dir, path), std::optional(QList<SessionOutbox::Event>{}));

        // What the server got, first arrivals only (a push whose reply the kill cut off
        // is sent again after the restart).
        QList<int> firstArrivals;
        std::set<int> seen;
        for (const auto &frame : server.frames(QStringLiteral("start_pomo"))) {
            const int key = frame.payload.at("duration_seconds").get<int>();
            const QString name = QStringLiteral("%1/%2").arg(key / 1000).arg(key % 1000);
            QCOMPARE(QString::fromStdString(frame.payload.at("client_id").get<std::string>()),
                     QUuid::createUuidV5(QUuid(), name).toString(QUuid::WithoutBraces));
            if (seen.insert(key).second)
                firstArrivals.append(key);
        }
        for (int key : std::as_const(reported))
            QVERIFY2(seen.count(key), qPrintable(QStringLiteral("event %1 lost (seed %2)").arg(key).arg(seed)));
        // In the order of appending: runs one after the other, numbers in order within one.
        QVERIFY2(std::is_sorted(firstArrivals.begin(), firstArrivals.end()),
                 qPrintable(QStringLiteral("delivered out of order (seed %1)").arg(seed)));
        qInfo("%lld events reported stored, %lld delivered, %d of %d kills mid-run, %d empty locks cleared",
              qsizetype(reported.size()), qsizetype(seen.size()), killedMidRun, kCycles, emptyLocksCleared);
    }
};

QTEST_GUILESS_MAIN(SessionOutboxDurabilityTest)
#include "tst_SessionOutboxDurability.moc"
