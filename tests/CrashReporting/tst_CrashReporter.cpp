// Starting reporting, de-duplicating error lines, and the whole path from an error log
// line to what a local server receives.

#include "CrashReporting/CrashReportStartPolicy.h"
#include "CrashReporting/CrashReporter.h"
#include "CrashReporting/ErrorReporter.h"
#include "CrashReporting/FatalSignalHandler.h"
#include "CrashReporting/ReportClient.h"
#include "CrashReporting/ReportDsn.h"
#include "CrashReporting/ReportQueue.h"
#include "Logging/Logger.h"
#include "Networking/Transport/NetworkHttpTransport.h"

#include "support/HttpTestServer.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kEnvelopePath = QStringLiteral("/api/42/envelope/");

QJsonObject eventOf(const HttpTestServer::Request &request)
{
    const QList<QByteArray> lines = request.body.split('\n');
    return lines.size() > 2 ? QJsonDocument::fromJson(lines.at(2)).object() : QJsonObject();
}

QStringList breadcrumbMessages(const QJsonObject &event)
{
    QStringList messages;
    for (const QJsonValue &value : event.value("breadcrumbs").toObject().value("values").toArray())
        messages.append(value.toObject().value("message").toString());
    return messages;
}

struct Sent {
    QString component;
    QString message;
    bool firstTime;
    bool operator==(const Sent &) const = default;
};

} // namespace

class TestCrashReporter : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void startPolicy_data();
    void startPolicy();
    void dsn_data();
    void dsn();
    void errorReporterSendsEachTextOnceAsEvent();
    void reportingOffWritesOneLineAndLeavesTheHookUnset();
    void errorLinesReachTheServerScrubbedOnce();
    void reportsMadeOfflineAreSentAtTheNextStart();
    void queueKeepsTheNewestWithinItsBounds();
    void aCrashRecordStaysUntilItIsQueued();
};

void TestCrashReporter::cleanup()
{
    CrashReporter::stop();
    Logger::shared().onError = nullptr;
}

void TestCrashReporter::startPolicy_data()
{
    QTest::addColumn<QVariant>("entry");
    QTest::addColumn<QString>("expected"); // empty: reporting stays off

    QTest::newRow("missing") << QVariant() << "";
    QTest::newRow("not text") << QVariant(42) << "";
    QTest::newRow("bytes are not text") << QVariant(QByteArray("https://k@h/1")) << "";
    QTest::newRow("empty") << QVariant(QString()) << "";
    QTest::newRow("spaces and line breaks") << QVariant(QStringLiteral(" \n\t\r\n ")) << "";
    QTest::newRow("placeholder") << QVariant(QString::fromLatin1(CrashReportStartPolicy::kPlaceholder)) << "";
    QTest::newRow("placeholder with spaces")
        << QVariant(QStringLiteral("  {{WENDELBROOK_CRASH_REPORT_ENDPOINT}}\n")) << "";
    QTest::newRow("other unfilled name") << QVariant(QStringLiteral("{{CRASH_DSN}}")) << "";
    QTest::newRow("endpoint trimmed") << QVariant(QStringLiteral("\n https://key@errors.example/7 "))
                                      << "https://key@errors.example/7";
}

void TestCrashReporter::startPolicy()
{
    QFETCH(QVariant, entry);
    QFETCH(QString, expected);
    QCOMPARE(CrashReportStartPolicy::dsn(entry).value_or(QString()), expected);
}

void TestCrashReporter::dsn_data()
{
    QTest::addColumn<QString>("dsn");
    QTest::addColumn<QString>("envelopeUrl"); // empty: refused
    QTest::addColumn<QString>("key");

    QTest::newRow("plain") << "https://abc123@errors.example/42"
                           << "https://errors.example/api/42/envelope/"
                           << "abc123";
    QTest::newRow("port and prefix") << "http://k@127.0.0.1:9000/tracker/7"
                                     << "http://127.0.0.1:9000/tracker/api/7/envelope/"
                                     << "k";
    QTest::newRow("legacy secret is not sent") << "https://k:s3cret@errors.example/3"
                                               << "https://errors.example/api/3/envelope/"
                                               << "k";
    QTest::newRow("no key") << "https://errors.example/42"
                            << ""
                            << "";
    QTest::newRow("no project") << "https://k@errors.example/"
                                << ""
                                << "";
    QTest::newRow("other scheme") << "ftp://k@errors.example/42"
                                  << ""
                                  << "";
    QTest::newRow("project with a query") << "https://k@errors.example/42?x=1"
                                          << ""
                                          << "";
    QTest::newRow("not a url") << "nonsense"
                               << ""
                               << "";
}

void TestCrashReporter::dsn()
{
    QFETCH(QString, dsn);
    QFETCH(QString, envelopeUrl);
    QFETCH(QString, key);
    const std::optional<ReportDsn> parsed = ReportDsn::parse(dsn);
    QCOMPARE(parsed.has_value(), !envelopeUrl.isEmpty());
    if (!parsed)
        return;
    QCOMPARE(parsed->envelopeUrl.toString(), envelopeUrl);
    QCOMPARE(parsed->publicKey, key);
    QVERIFY(!parsed->authHeader(QStringLiteral("c")).contains("s3cret"));
}

void TestCrashReporter::errorReporterSendsEachTextOnceAsEvent()
{
    std::vector<Sent> sent;
    ErrorReporter reporter([&](const QString &component, const QString &message, bool firstTime) {
        sent.push_back({component, message, firstTime});
    });
    for (int i = 0; i < 3; ++i)
        reporter.report(QStringLiteral("socket"), QStringLiteral("Push failed: \"Ann's plan\""));
    reporter.report(QStringLiteral("outbox"), QStringLiteral("Push failed: \"Ann's plan\""));
    reporter.report(QStringLiteral("socket"), QStringLiteral("Pomo 1234567 missing"));
    reporter.report(QStringLiteral("socket"), QStringLiteral("Pomo 7654321 missing"));

    const QString scrubbed = QStringLiteral("Push failed: \"[text]\"");
    const std::vector<Sent> expected{
        {"socket", scrubbed, true},
        {"socket", scrubbed, false},
        {"socket", scrubbed, false},
        {"outbox", scrubbed, true},
        {"socket", "Pomo [number] missing", true},
        {"socket", "Pomo [number] missing", false},
    };
    QVERIFY(sent == expected);
    QCOMPARE(reporter.reported().size(), 3);
}

void TestCrashReporter::reportingOffWritesOneLineAndLeavesTheHookUnset()
{
    const QVariant entries[] = {QVariant(), QVariant(QStringLiteral("  ")),
                                QVariant(QStringLiteral("{{WENDELBROOK_CRASH_REPORT_ENDPOINT}}")),
                                QVariant(QStringLiteral("https://no-project-here.example"))};
    for (const QVariant &entry : entries) {
        QTemporaryDir dir;
        LogCapture capture;
        CrashReporter::Delivery delivery{dir.path(), NetworkHttpTransport::make(), std::chrono::milliseconds(500),
                                         false};
        QVERIFY(!CrashReporter::startForApplication(entry, QStringLiteral("stable"), delivery));
        QCOMPARE(capture.texts(QStringLiteral("crash-reports"), Logger::LogLevel::Info),
                 QStringList{QStringLiteral("Crash reports are off")});
        QVERIFY(!Logger::shared().onError);
        QVERIFY(!CrashReporter::client());
    }
}

void TestCrashReporter::errorLinesReachTheServerScrubbedOnce()
{
    HttpTestServer server;
    server.setResponse("POST", kEnvelopePath, HttpTestServer::Response::json(200, QByteArray(R"({"id":"1"})")));
    QTemporaryDir dir;
    LogCapture capture;
    CrashReporter::Delivery delivery{dir.path(), NetworkHttpTransport::make(), kWaitLimit, false};
    const QString dsn = QStringLiteral("http://pubkey@127.0.0.1:%1/42").arg(server.port());
    QVERIFY(CrashReporter::startForApplication(QVariant(dsn), QStringLiteral("beta"), delivery));
    QVERIFY(Logger::shared().onError);

    Logger &logger = Logger::shared();
    const LogMessage failure{"Sync failed for ",
                             priv(QStringLiteral("ann@example.com")),
                             " at ",
                             pub(QStringLiteral("https://ann:pw@api.example.com/v1/sync?token=t0k3n")),
                             " reading ",
                             pub(QStringLiteral("/home/ann/.local/share/w.db")),
                             " with ",
                             pub(QStringLiteral("Bearer eyJhbGciOi.payload.sig")),
                             ": ",
                             pub(QStringLiteral("bob@example.org"))};
    logger.info(QStringLiteral("app"), {"Info with ", pub(QStringLiteral("carol@example.com"))});
    logger.warning(QStringLiteral("app"), {"Warning with ", pub(QStringLiteral("token=w4rn"))});
    logger.error(QStringLiteral("websocket"), failure);
    logger.error(QStringLiteral("websocket"), failure);
    logger.error(QStringLiteral("websocket"), failure);
    logger.error(QStringLiteral("outbox"), {"Send of pomo ", pub(1234567), " failed"});

    QVERIFY(
        waitUntil([&] { return server.requestCount(kEnvelopePath) == 2 && !CrashReporter::client()->isFlushing(); }));
    // Sending stops only once the queue is empty: nothing more is on its way.
    QCOMPARE(server.requestCount(), 2);

    const QString scrubbedFailure = QStringLiteral(
        "Sync failed for <private> at https://api.example.com reading /home/[user]/.local/share/w.db with "
        "Bearer [masked] [email]");
    const QList<HttpTestServer::Request> requests = server.requests(kEnvelopePath);
    for (const HttpTestServer::Request &request : requests) {
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.header("Content-Type").value_or(QByteArray()), QByteArray("application/x-sentry-envelope"));
        QVERIFY(request.header("X-Sentry-Auth").value_or(QByteArray()).contains("sentry_key=pubkey"));
        for (const char *secret :
             {"ann@", "bob@", "carol@", "t0k3n", "w4rn", "pw@", "/home/ann", "eyJhbGciOi", "1234567"})
            QVERIFY2(!request.body.contains(secret), secret);
    }

    const QJsonObject first = eventOf(requests.at(0));
    QCOMPARE(first.value("level").toString(), QStringLiteral("error"));
    QCOMPARE(first.value("message").toObject().value("formatted").toString(), scrubbedFailure);
    QCOMPARE(first.value("tags").toObject().value("component").toString(), QStringLiteral("websocket"));
    QCOMPARE(first.value("environment").toString(), QStringLiteral("beta"));
    QCOMPARE(first.value("release").toString(), CrashReporter::releaseName());
    QVERIFY(!first.contains("server_name"));
    QVERIFY(!first.contains("user"));
    QCOMPARE(breadcrumbMessages(first), QStringList{scrubbedFailure});

    // The repeats went only into the trail the next event carries.
    const QJsonObject second = eventOf(requests.at(1));
    QCOMPARE(second.value("message").toObject().value("formatted").toString(),
             QStringLiteral("Send of pomo [number] failed"));
    QCOMPARE(second.value("tags").toObject().value("component").toString(), QStringLiteral("outbox"));
    QCOMPARE(breadcrumbMessages(second),
             (QStringList{scrubbedFailure, scrubbedFailure, scrubbedFailure,
                          QStringLiteral("Send of pomo [number] failed")}));
    for (const QJsonValue &breadcrumb : second.value("breadcrumbs").toObject().value("values").toArray())
        QCOMPARE(breadcrumb.toObject().value("level").toString(), QStringLiteral("error"));
}

void TestCrashReporter::reportsMadeOfflineAreSentAtTheNextStart()
{
    QTemporaryDir dir;
    // A port nobody listens on.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    CrashReporter::Delivery offline{dir.path(), NetworkHttpTransport::make(), std::chrono::milliseconds(2000), false};
    QVERIFY(CrashReporter::start(QVariant(QStringLiteral("http://k@127.0.0.1:%1/42").arg(closedPort)),
                                 QStringLiteral("1+1"), QStringLiteral("stable"), offline));
    CrashReporter::record(QStringLiteral("app"), QStringLiteral("Offline failure"), true);
    QVERIFY(waitUntil([] { return !CrashReporter::client()->isFlushing(); }));

    const QString queueFolder = dir.filePath(QStringLiteral("pending"));
    ReportQueue queue(queueFolder);
    QCOMPARE(queue.pending().size(), 1);
    QCOMPARE(QFileInfo(queueFolder).permissions() & 0x0077, QFileDevice::Permissions());
    QCOMPARE(QFileInfo(queue.pending().front()).permissions() & 0x0077, QFileDevice::Permissions());
    CrashReporter::stop();

    HttpTestServer server;
    server.setResponseOnce("POST", kEnvelopePath, HttpTestServer::Response::reply(503));
    server.setResponse("POST", kEnvelopePath, HttpTestServer::Response::json(200, QByteArray("{}")));
    CrashReporter::Delivery online{dir.path(), NetworkHttpTransport::make(), kWaitLimit, false};
    const QString dsn = QStringLiteral("http://k@127.0.0.1:%1/42").arg(server.port());

    // The server is busy at first: the envelope stays.
    QVERIFY(CrashReporter::start(QVariant(dsn), QStringLiteral("1+1"), QStringLiteral("stable"), online));
    QVERIFY(waitUntil([] { return !CrashReporter::client()->isFlushing(); }));
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(queue.pending().size(), 1);
    CrashReporter::stop();

    QVERIFY(CrashReporter::start(QVariant(dsn), QStringLiteral("1+1"), QStringLiteral("stable"), online));
    QVERIFY(waitUntil([] { return !CrashReporter::client()->isFlushing(); }));
    QCOMPARE(server.requestCount(), 2);
    QVERIFY(queue.pending().isEmpty());
    QCOMPARE(eventOf(server.requests().back()).value("message").toObject().value("formatted").toString(),
             QStringLiteral("Offline failure"));
}

void TestCrashReporter::queueKeepsTheNewestWithinItsBounds()
{
    QTemporaryDir dir;
    ReportQueue queue(dir.filePath(QStringLiteral("q")), 3, 1000);
    for (int i = 0; i < 5; ++i)
        QVERIFY(queue.add(QByteArray::number(i)));
    QStringList contents;
    for (const QString &path : queue.pending())
        contents.append(QString::fromLatin1(queue.read(path).value_or(QByteArray())));
    QCOMPARE(contents, (QStringList{"2", "3", "4"}));

    // Too large for the queue at all, and making room by size.
    QVERIFY(!queue.add(QByteArray(1001, 'x')));
    QVERIFY(queue.add(QByteArray(1000, 'y')));
    QCOMPARE(queue.pending().size(), 1);
}

// The record is a crash's only copy: a start that cannot queue its event (here the queue
// is too small for it, as a full disk would be) must leave it for the next start.
void TestCrashReporter::aCrashRecordStaysUntilItIsQueued()
{
    QTemporaryDir dir;
    const QString record =
        dir.filePath(QStringLiteral("0000000001-0000000042") + QLatin1String(FatalSignalHandler::kRecordSuffix));
    QFile file(record);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("release 1.0+1\nenvironment stable\nsignal 11\nthread 42\nmain 1\ntime 1700000000\nbacktrace\n"
               "/opt/app(crash+0x10)[0x1]\n");
    file.close();

    HttpTestServer server;
    server.setResponse("POST", kEnvelopePath, HttpTestServer::Response::json(200, QByteArray("{}")));
    const QString dsn = QStringLiteral("http://k@127.0.0.1:%1/42").arg(server.port());
    ReportQueue queue(dir.filePath(QStringLiteral("pending")));

    CrashReporter::Delivery cramped;
    cramped.folder = dir.path();
    cramped.transport = NetworkHttpTransport::make();
    cramped.catchFatalSignals = false;
    cramped.queueMaxBytes = 64;
    LogCapture log;
    QVERIFY(CrashReporter::start(QVariant(dsn), QStringLiteral("1+1"), QStringLiteral("stable"), cramped));
    QVERIFY(waitUntil([] { return !CrashReporter::client()->isFlushing(); }));
    QCOMPARE(FatalSignalHandler::records(dir.path()), QStringList{record});
    QVERIFY(queue.pending().isEmpty());
    QCOMPARE(server.requestCount(), 0);
    QVERIFY(log.texts(QStringLiteral("crash-reports"), Logger::LogLevel::Warning)
                .contains(QStringLiteral("A crash record is kept for a later start")));
    CrashReporter::stop();

    CrashReporter::Delivery roomy = cramped;
    roomy.queueMaxBytes = ReportQueue::kDefaultMaxBytes;
    QVERIFY(CrashReporter::start(QVariant(dsn), QStringLiteral("1+1"), QStringLiteral("stable"), roomy));
    QVERIFY(FatalSignalHandler::records(dir.path()).isEmpty());
    QVERIFY(waitUntil([&] { return server.requestCount() == 1 && !CrashReporter::client()->isFlushing(); }));
    QVERIFY(queue.pending().isEmpty());
    const QJsonObject event = eventOf(server.requests().front());
    QCOMPARE(event.value("level").toString(), QStringLiteral("fatal"));
}

QTEST_GUILESS_MAIN(TestCrashReporter)
#include "tst_CrashReporter.moc"
