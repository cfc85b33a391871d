// A crash is recorded by the dying process and reported, scrubbed, by the next one: a
// child program (prog_crashingReporter) crashes with SIGSEGV, then starts again and sends
// the record to a local server.

#include "CrashReporting/FatalSignalHandler.h"

#include "support/HttpTestServer.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestFatalSignalHandler : public QObject {
    Q_OBJECT

private slots:
    void frameFromSymbol_data();
    void frameFromSymbol();
    void unreadableRecordsGiveNothing();
    void crashIsReportedAtTheNextStart();
};

void TestFatalSignalHandler::frameFromSymbol_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("address");

    QTest::newRow("exported C++ function") << "/home/ann/bin/wendelbrook(_ZN6Logger5errorERK7QString+0x1c)[0x55d0c0de]"
                                           << "/home/ann/bin/wendelbrook" << "Logger::error(QString const&)"
                                           << "0x55d0c0de";
    QTest::newRow("C function") << "/lib/x86_64-linux-gnu/libc.so.6(raise+0xcb) [0x7f0000001]"
                                << "/lib/x86_64-linux-gnu/libc.so.6" << "raise" << "0x7f0000001";
    QTest::newRow("offset only") << "./prog(+0x4f2)[0x4004f2]" << "./prog" << "" << "0x4004f2";
    QTest::newRow("module path with parentheses") << "/opt/app (2)/lib.so(f+0x1)[0x9]" << "/opt/app (2)/lib.so" << "f" << "0x9";
    QTest::newRow("address only") << "[0x7ffc0]" << "" << "" << "0x7ffc0";
}

void TestFatalSignalHandler::frameFromSymbol()
{
    QFETCH(QString, line);
    QFETCH(QString, package);
    QFETCH(QString, function);
    QFETCH(QString, address);
    const ReportEvent::Frame frame = FatalSignalHandler::frameFromSymbol(line);
    QCOMPARE(frame.package.value_or(QString()), package);
    QCOMPARE(frame.function.value_or(QString()), function);
    QCOMPARE(frame.instructionAddress.value_or(QString()), address);
}

void TestFatalSignalHandler::unreadableRecordsGiveNothing()
{
    QTemporaryDir dir;
    QVERIFY(!FatalSignalHandler::readRecord(dir.filePath(QStringLiteral("missing.crash"))));
    QFile truncated(dir.filePath(QStringLiteral("cut.crash")));
    QVERIFY(truncated.open(QIODevice::WriteOnly));
    truncated.write("release 1.0.0+1\nenvironment sta");
    truncated.close();
    QVERIFY(!FatalSignalHandler::readRecord(truncated.fileName()));
}

void TestFatalSignalHandler::crashIsReportedAtTheNextStart()
{
    HttpTestServer server;
    QVERIFY(server.isListening());
    const QString envelopePath = QStringLiteral("/api/42/envelope/");
    server.setResponse("POST", envelopePath, HttpTestServer::Response::json(200, QByteArray(R"({"id":"x"})")));
    const QString dsn = QStringLiteral("http://publickey@127.0.0.1:%1/42").arg(server.port());

    // The program runs from a home folder, so its path is in every frame it reports.
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home/ann/bin"));
    QVERIFY(QDir().mkpath(home));
    const QString program = home + QStringLiteral("/prog_crashingReporter");
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/prog_crashingReporter"), program));
    const QString folder = dir.filePath(QStringLiteral("reports"));

    const auto run = [&](const QString &mode, QProcess &child) {
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(program, {folder, dsn, mode});
        return child.waitForStarted() && waitUntil([&] { return child.state() == QProcess::NotRunning; },
                                                   std::chrono::seconds(20));
    };

    QProcess crashing;
    QVERIFY(run(QStringLiteral("crash"), crashing));
    QCOMPARE(crashing.exitStatus(), QProcess::CrashExit);
    QCOMPARE(server.requestCount(), 0);
    const QStringList records = FatalSignalHandler::records(folder);
    QCOMPARE(records.size(), 1);
    QCOMPARE(QFileInfo(records.front()).permissions() & 0x0077, QFileDevice::Permissions());
    QCOMPARE(QFileInfo(folder).permissions(),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                 | QFileDevice::WriteUser | QFileDevice::ExeUser);

    // A start that ends at once queues the crash and leaves it for a later one.
    QProcess quitting;
    QVERIFY(run(QStringLiteral("quit"), quitting));
    QCOMPARE(quitting.exitStatus(), QProcess::NormalExit);
    QCOMPARE(quitting.exitCode(), 0);
    QVERIFY(FatalSignalHandler::records(folder).isEmpty());
    QCOMPARE(QDir(folder + QStringLiteral("/pending")).entryList(QDir::Files).size(), 1);

    QProcess sending;
    QVERIFY(run(QStringLiteral("send"), sending));
    QCOMPARE(sending.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sending.exitCode(), 0);
    QCOMPARE(server.requestCount(envelopePath), 1);
    QVERIFY(FatalSignalHandler::records(folder).isEmpty());

    const HttpTestServer::Request request = server.requests(envelopePath).front();
    QVERIFY(request.header("X-Sentry-Auth").value_or(QByteArray()).contains("sentry_key=publickey"));
    QVERIFY(!request.body.contains("/home/ann"));
    const QList<QByteArray> lines = request.body.split('\n');
    QCOMPARE(lines.size(), 4); // header, item header, event, and the final line feed
    const QJsonObject event = QJsonDocument::fromJson(lines.at(2)).object();
    QCOMPARE(event.value("level").toString(), QStringLiteral("fatal"));
    QCOMPARE(event.value("release").toString(), QStringLiteral("9.9.9+42"));
    QCOMPARE(event.value("environment").toString(), QStringLiteral("beta"));
    const QJsonObject exception = event.value("exception").toObject().value("values").toArray().at(0).toObject();
    QCOMPARE(exception.value("type").toString(), QStringLiteral("SIGSEGV"));
    const QJsonObject mechanism = exception.value("mechanism").toObject();
    QCOMPARE(mechanism.value("handled").toBool(true), false);
    QCOMPARE(mechanism.value("meta").toObject().value("signal").toObject().value("number").toInt(), 11);
    const QJsonObject thread = event.value("threads").toObject().value("values").toArray().at(0).toObject();
    QVERIFY(thread.value("crashed").toBool());
    QVERIFY(thread.value("main").toBool());
    QVERIFY(thread.value("id").toInteger() > 0);

    bool sawCrashingFunction = false;
    bool sawMaskedHome = false;
    for (const QJsonValue &frame : exception.value("stacktrace").toObject().value("frames").toArray()) {
        sawCrashingFunction |= frame.toObject().value("function").toString() == QLatin1String("wendelbrookTestCrashNow");
        sawMaskedHome |= frame.toObject().value("package").toString().endsWith(
            QLatin1String("/home/[user]/bin/prog_crashingReporter"));
    }
    QVERIFY(sawCrashingFunction);
    QVERIFY(sawMaskedHome);

    // Reported once: a further start has nothing to send.
    QProcess again;
    QVERIFY(run(QStringLiteral("send"), again));
    QCOMPARE(again.exitCode(), 0);
    QCOMPARE(server.requestCount(envelopePath), 1);
}

QTEST_GUILESS_MAIN(TestFatalSignalHandler)
#include "tst_FatalSignalHandler.moc"
