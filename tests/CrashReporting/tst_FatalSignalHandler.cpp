// A crash is recorded by the dying process and reported, scrubbed, by the next one: a
// child program (prog_crashingReporter) crashes with SIGSEGV, then starts again and sends
// the record to a local server. Like the application, the program exports none of its
// functions: the report must say enough to find them in its file.

#include "CrashReporting/FatalSignalHandler.h"

#include "support/HttpTestServer.h"
#include "support/TestBuild.h"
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

// Each slot whose name ends in _data fills a QTest table, and the slot of the same name then runs
// once per row. The parsing tests need no child process; the last test starts the helper program
// four times against one report folder, so what one run leaves on disk is the input of the next.
class TestFatalSignalHandler : public QObject {
    Q_OBJECT

private slots:
    void frameFromSymbol_data();
    void frameFromSymbol();
    void imagesOfARecord_data();
    void imagesOfARecord();
    void unreadableRecordsGiveNothing();
    void crashIsReportedAtTheNextStart();
};

// The rows use the form of a backtrace symbol line: module(symbol+offset)[address]. An empty
// expected value stands for a part that the line does not hold.
void TestFatalSignalHandler::frameFromSymbol_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("address");

    // The mangled name _ZN6Logger5errorERK7QString must come back demangled with its parameter
    // list, and the offset +0x1c must not end up in the function name.
    QTest::newRow("exported C++ function") << "/home/ann/bin/wendelbrook(_ZN6Logger5errorERK7QString+0x1c)[0x55d0c0de]"
                                           << "/home/ann/bin/wendelbrook"
                                           << "Logger::error(QString const&)"
                                           << "0x55d0c0de";
    // A plain C name stays as it is, and a space before the bracket is accepted.
    QTest::newRow("C function") << "/lib/x86_64-linux-gnu/libc.so.6(raise+0xcb) [0x7f0000001]"
                                << "/lib/x86_64-linux-gnu/libc.so.6"
                                << "raise"
                                << "0x7f0000001";
    // With nothing before the plus sign there is no function name. The address comes from the
    // brackets, 0x4004f2, not from the offset 0x4f2.
    QTest::newRow("offset only") << "./prog(+0x4f2)[0x4004f2]"
                                 << "./prog"
                                 << ""
                                 << "0x4004f2";
    // The folder name holds parentheses of its own, so the symbol starts at the last opening
    // parenthesis: the package keeps "(2)" and the function is "f".
    QTest::newRow("module path with parentheses") << "/opt/app (2)/lib.so(f+0x1)[0x9]"
                                                  << "/opt/app (2)/lib.so"
                                                  << "f"
                                                  << "0x9";
    QTest::newRow("address only") << "[0x7ffc0]"
                                  << ""
                                  << ""
                                  << "0x7ffc0";
}

void TestFatalSignalHandler::frameFromSymbol()
{
    QFETCH(QString, line);
    QFETCH(QString, package);
    QFETCH(QString, function);
    QFETCH(QString, address);
    const ReportEvent::Frame frame = FatalSignalHandler::frameFromSymbol(line);
    // value_or turns an absent field into an empty string, so a row with "" passes whether the
    // parser leaves the field unset or sets it empty.
    QCOMPARE(frame.package.value_or(QString()), package);
    QCOMPARE(frame.function.value_or(QString()), function);
    QCOMPARE(frame.instructionAddress.value_or(QString()), address);
}

// An image line holds the word image, load address, size in hex, build id and path, parted by
// single spaces. The path comes last because it may hold spaces itself.
void TestFatalSignalHandler::imagesOfARecord_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("codeFile");
    QTest::addColumn<QString>("address");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("codeId");

    QTest::newRow("executable") << QByteArray("image 0x55d0c0de0000 0x1f3000 8f2a61c0d4e5 /home/ann/bin/wendelbrook")
                                << "/home/ann/bin/wendelbrook"
                                << "0x55d0c0de0000" << qint64(0x1f3000) << "8f2a61c0d4e5";
    // A dash fills the place of a missing build id, which keeps the path the fifth field. It must
    // not be reported as the id, so the expected code id is empty.
    QTest::newRow("no build id") << QByteArray("image 0x7f0000000000 0x2000 - /usr/lib/libx.so") << "/usr/lib/libx.so"
                                 << "0x7f0000000000" << qint64(0x2000) << "";
    // The path runs to the end of the line: cutting it at the next space would give "/opt/app"
    // instead of "/opt/app (2)/lib y.so".
    QTest::newRow("path with spaces") << QByteArray("image 0x7f00 0x10 ab /opt/app (2)/lib y.so")
                                      << "/opt/app (2)/lib y.so"
                                      << "0x7f00" << qint64(0x10) << "ab";
}

void TestFatalSignalHandler::imagesOfARecord()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, codeFile);
    QFETCH(QString, address);
    QFETCH(qint64, size);
    QFETCH(QString, codeId);
    QTemporaryDir dir;
    QFile record(dir.filePath(QStringLiteral("one.crash")));
    QVERIFY(record.open(QIODevice::WriteOnly));
    // A small complete record: release, environment and signal, then the image line under test,
    // then the word backtrace with one frame below it.
    record.write("release 1.0.0+1\nenvironment production\nsignal 11\n" + line
                 + "\nbacktrace\n/usr/lib/libx.so(+0x10)[0x7f0000000010]\n");
    // Closing writes out the buffered bytes, so readRecord, which opens the file by name, sees the
    // whole record.
    record.close();

    const std::optional<ReportEvent> event = FatalSignalHandler::readRecord(record.fileName());
    QVERIFY(event);
    QCOMPARE(event->debugImages.size(), std::size_t(1));
    const ReportEvent::DebugImage &image = event->debugImages.front();
    QCOMPARE(image.type, QStringLiteral("elf"));
    QCOMPARE(image.codeFile.value_or(QString()), codeFile);
    QCOMPARE(image.imageAddress.value_or(QString()), address);
    // The fallback of -1 differs from the size in each row, so a missing size fails the
    // comparison. The hex text is compared as a number: 0x1f3000 is 2043904.
    QCOMPARE(image.imageSize.value_or(-1), size);
    QCOMPARE(image.codeId.value_or(QString()), codeId);
    // The image line is no frame.
    QCOMPARE(event->exceptions.front().stackTrace->frames.size(), std::size_t(1));
}

// A file that does not exist and one cut off inside its environment line, before any signal or
// backtrace, both give an empty optional rather than a half-filled event.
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

// Runs the program in the order crash, quit, send, send. The order matters: the crash leaves a
// record, the quit run turns it into a queued report, the first send delivers that report and the
// second must find nothing.
void TestFatalSignalHandler::crashIsReportedAtTheNextStart()
{
    HttpTestServer server;
    QVERIFY(server.isListening());
    const QString envelopePath = QStringLiteral("/api/42/envelope/");
    server.setResponse("POST", envelopePath, HttpTestServer::Response::json(200, QByteArray(R"({"id":"x"})")));
    // The server's port is put into the DSN, and the 42 at its end matches the project number in
    // envelopePath, the path the canned answer is set for.
    const QString dsn = QStringLiteral("http://publickey@127.0.0.1:%1/42").arg(server.port());

    // The program runs from a home folder, so its path is in every frame it reports.
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home/ann/bin"));
    QVERIFY(QDir().mkpath(home));
    const QString program = home + QStringLiteral("/prog_crashingReporter");
    QVERIFY(QFile::copy(TestBuild::helperProgram(QStringLiteral("prog_crashingReporter")), program));
    const QString folder = dir.filePath(QStringLiteral("reports"));

    // Starts the program in the given mode and waits up to 20 seconds for it to end. It returns
    // false when the start fails or time runs out; how the program ended is left to the caller,
    // which keeps the QProcess for that.
    const auto run = [&](const QString &mode, QProcess &child) {
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(program, {folder, dsn, mode});
        return child.waitForStarted()
            && waitUntil([&] { return child.state() == QProcess::NotRunning; }, std::chrono::seconds(20));
    };

    QProcess crashing;
    QVERIFY(run(QStringLiteral("crash"), crashing));
    // CrashExit shows that the signal really ended the process, so the handler did not swallow it.
    // The request count of zero shows that the dying process sent nothing itself.
    QCOMPARE(crashing.exitStatus(), QProcess::CrashExit);
    QCOMPARE(server.requestCount(), 0);
    const QStringList records = FatalSignalHandler::records(folder);
    QCOMPARE(records.size(), 1);
    // In QFileDevice::Permissions the mask 0x0077 covers the group and other bits, so the record
    // must be closed to everyone but its owner.
    QCOMPARE(QFileInfo(records.front()).permissions() & 0x0077, QFileDevice::Permissions());
    // Qt sets the User bits beside the Owner bits when the current user owns the folder, so this
    // full list is what mode 0700 looks like here.
    QCOMPARE(QFileInfo(folder).permissions(),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                 | QFileDevice::WriteUser | QFileDevice::ExeUser);

    // A start that ends at once queues the crash and leaves it for a later one.
    QProcess quitting;
    QVERIFY(run(QStringLiteral("quit"), quitting));
    QCOMPARE(quitting.exitStatus(), QProcess::NormalExit);
    QCOMPARE(quitting.exitCode(), 0);
    // The record is gone from the list and one file lies in pending instead, so the crash is held
    // in one place at a time and is not queued twice.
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
    // Searching the raw body covers every field at once, including ones this test does not look at
    // by name.
    QVERIFY(!request.body.contains("/home/ann"));
    const QList<QByteArray> lines = request.body.split('\n');
    // The body ends with a line feed, so split gives an empty fourth element after the three
    // lines. The event is therefore at index 2.
    QCOMPARE(lines.size(), 4); // header, item header, event, and the final line feed
    const QJsonObject event = QJsonDocument::fromJson(lines.at(2)).object();
    QCOMPARE(event.value("level").toString(), QStringLiteral("fatal"));
    QCOMPARE(event.value("release").toString(), QStringLiteral("9.9.9+42"));
    QCOMPARE(event.value("environment").toString(), QStringLiteral("beta"));
    const QJsonObject exception = event.value("exception").toObject().value("values").toArray().at(0).toObject();
    QCOMPARE(exception.value("type").toString(), QStringLiteral("SIGSEGV"));
    const QJsonObject mechanism = exception.value("mechanism").toObject();
    // The default of true makes a missing "handled" entry fail as well as a wrong one.
    QCOMPARE(mechanism.value("handled").toBool(true), false);
    QCOMPARE(mechanism.value("meta").toObject().value("signal").toObject().value("number").toInt(), 11);
    const QJsonObject thread = event.value("threads").toObject().value("values").toArray().at(0).toObject();
    QVERIFY(thread.value("crashed").toBool());
    QVERIFY(thread.value("main").toBool());
    QVERIFY(thread.value("id").toInteger() > 0);

    // The program's image: where it lay and which file it is.
    QJsonObject programImage;
    // Only the end of the path is compared, since the temporary folder before it differs from run
    // to run. Without a match programImage stays empty and the type check below fails.
    for (const QJsonValue &image : event.value("debug_meta").toObject().value("images").toArray()) {
        if (image.toObject()
                .value("code_file")
                .toString()
                .endsWith(QLatin1String("/home/[user]/bin/prog_crashingReporter")))
            programImage = image.toObject();
    }
    QCOMPARE(programImage.value("type").toString(), QStringLiteral("elf"));
    const QByteArray codeId = QByteArray::fromHex(programImage.value("code_id").toString().toLatin1());
    // The length is checked first because an empty byte array counts as contained in any file,
    // which would make the search below pass for nothing.
    QVERIFY(codeId.size() >= 8);
    QFile programFile(program);
    QVERIFY(programFile.open(QIODevice::ReadOnly));
    // The build id is stored as raw bytes in the ELF file, so finding them ties the reported image
    // to this very program.
    QVERIFY(programFile.readAll().contains(codeId));
    bool read = false;
    const quint64 imageAddress = programImage.value("image_addr").toString().toULongLong(&read, 16);
    // A failed conversion also gives 0, so the flag is needed to tell it from an address.
    QVERIFY(read);
    const quint64 imageSize = quint64(programImage.value("image_size").toInteger());

    // Symbolized offline as a developer would, with the program's symbol table: one frame
    // lies in the function that crashed.
    QProcess nm;
    // The posix format prints name, type, value and size on a line, the last two in hex. The size
    // is needed to know where the function ends.
    nm.start(
        QStringLiteral(WENDELBROOK_NM),
        {QStringLiteral("--defined-only"), QStringLiteral("--print-size"), QStringLiteral("--format=posix"), program});
    QVERIFY(nm.waitForFinished(20'000));
    quint64 functionStart = 0;
    quint64 functionSize = 0;
    for (const QByteArray &line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // Four fields are required, which passes over the empty last line and symbols listed
        // without a size.
        if (fields.size() >= 4 && fields.at(0) == "wendelbrookTestCrashNow") {
            functionStart = fields.at(2).toULongLong(nullptr, 16);
            functionSize = fields.at(3).toULongLong(nullptr, 16);
        }
    }
    QVERIFY(functionSize > 0);

    bool sawCrashingFunction = false;
    bool sawMaskedHome = false;
    for (const QJsonValue &frame : exception.value("stacktrace").toObject().value("frames").toArray()) {
        const quint64 address = frame.toObject().value("instruction_addr").toString().toULongLong(nullptr, 16);
        // An address minus the image's start is comparable with nm's values. With an image at
        // 0x5000, a frame at 0x6234 gives 0x1234, which lies in a function that starts at 0x1200
        // and is 0x50 long. The lower bound is tested first because the unsigned subtraction would
        // wrap for an address below the image. One matching frame is enough.
        sawCrashingFunction |= address >= imageAddress && address < imageAddress + imageSize
            && address - imageAddress >= functionStart && address - imageAddress < functionStart + functionSize;
        sawMaskedHome |= frame.toObject().value("package").toString().endsWith(
            QLatin1String("/home/[user]/bin/prog_crashingReporter"));
    }
    QVERIFY(sawCrashingFunction);
    QVERIFY(sawMaskedHome);

    // Reported once: a further start has nothing to send.
    QProcess again;
    QVERIFY(run(QStringLiteral("send"), again));
    QCOMPARE(again.exitCode(), 0);
    // The count is still the one from the first send, so a delivered report does not stay queued.
    QCOMPARE(server.requestCount(envelopePath), 1);
}

QTEST_GUILESS_MAIN(TestFatalSignalHandler)
#include "tst_FatalSignalHandler.moc"
