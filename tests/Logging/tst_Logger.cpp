/*
 * Drives a Logger through its four levels and checks its outputs: the finished line, the
 * system-log text and the error hook. The line carries full values, the system-log text is
 * redacted unless the logger is set to reveal values, and the hook's text stays redacted even
 * then; tokens are masked in all of them. Most tests capture the first two outputs in lists
 * through CapturingLogger. Two others leave the sinks unset and catch what arrives at Qt's message
 * handler, which they must put back afterwards. The remaining tests check the static helpers for
 * level names, the debug flag and error summaries.
 */
#include "Logging/Logger.h"
#include "Logging/SystemLog.h"
#include "Platform/AppError.h"

#include <QRegularExpression>
#include <QTest>

#include <stdexcept>

namespace {

struct SystemEntry {
    Logger::LogLevel level;
    QString component;
    QString text;
};

// A logger whose system-log text and output lines are captured.
struct CapturingLogger {
    // The flag chooses between the plain line form of test mode and the coloured one of the
    // application. Both sinks hold this object's address, so a CapturingLogger must stay where it
    // was built and not be copied.
    explicit CapturingLogger(bool testMode)
        : logger(testMode, [this](const QString &line) { lines.append(line); })
    {
        // The text comes in here after redaction and masking, so tests compare it directly with
        // what the system log would receive.
        logger.systemSink = [this](Logger::LogLevel level, const QString &component, const QString &text) {
            system.append({level, component, text});
        };
    }

    // The lists are declared before the logger, so they exist before it is constructed and outlive
    // it when members are destroyed in reverse order. The sinks append to them.
    QStringList lines;
    QList<SystemEntry> system;
    Logger logger;
};

// Turns a level from a table row into the matching call, as the logger has a method of its own per
// level.
void write(Logger &logger, Logger::LogLevel level, const QString &component, const LogMessage &message)
{
    switch (level) {
    case Logger::LogLevel::Debug:
        logger.debug(component, message);
        break;
    case Logger::LogLevel::Info:
        logger.info(component, message);
        break;
    case Logger::LogLevel::Warning:
        logger.warning(component, message);
        break;
    case Logger::LogLevel::Error:
        logger.error(component, message);
        break;
    }
}

// Pattern for the time in square brackets, to the second and ending in Z. The clock value itself
// is left open, so the tests don't depend on when they run.
const QString kTime = QStringLiteral(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\])");

// A subclass with a fixed domain and code and a path as its third argument. The summaries below
// must give the first two and leave the path out.
class MoveError : public AppError {
public:
    MoveError()
        : AppError(QStringLiteral("MoveToApplications.MoveError"), 2, QStringLiteral("/home/ann"))
    {
    }
};

struct CapturedMessage {
    QtMsgType type;
    QString category;
    QString text;
};
// Qt takes a plain function as message handler, which cannot hold state, so the list to fill is
// reached through this pointer. While it is null, messages are dropped.
QList<CapturedMessage> *g_captured = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (g_captured)
        g_captured->append({type, QString::fromUtf8(context.category), text});
}

} // namespace

// Both enums appear as columns in the test tables below, which store their cells through Qt's
// metatype system.
Q_DECLARE_METATYPE(Logger::LogLevel)
Q_DECLARE_METATYPE(Logger::SystemLogType)

class TestLogger : public QObject {
    Q_OBJECT

private slots:
    void debugLinesNeedDebugMode();
    void debugModeAnnouncedFirstUnderLogger();
    void testModeLineShowsFullTextAndSystemTextIsRedacted();
    void applicationLineForm_data();
    void applicationLineForm();
    void errorHookRunsOnceAfterTheLineWithRedactedText();
    void errorHookNeverSeesPrivateValuesWhenSystemLogRevealsThem();
    void levelsAndSystemLogTypes_data();
    void levelsAndSystemLogTypes();
    void levelFromTextRejectsOtherSpellings();
    void parseDebugFlag_data();
    void parseDebugFlag();
    void oneSystemLogHandlePerComponent();
    void systemLogGoesToStandardErrorInTests();
    void summary();
};

void TestLogger::debugLinesNeedDebugMode()
{
    // A new logger has debug off, so the first frame is dropped even before configure is called.
    // An explicit configure(false) must not change that.
    CapturingLogger c(false);
    c.logger.debug("websocket", {"Frame ", pub(12)});
    c.logger.configure(false);
    c.logger.debug("websocket", {"Frame ", pub(13)});
    QVERIFY(c.lines.isEmpty());
    QVERIFY(c.system.isEmpty());

    c.logger.configure(true);
    c.logger.debug("websocket", {"Frame ", pub(14)});
    // Two entries: the announcement written when debug was turned on, then frame 14. Frames 12 and
    // 13 were dropped, not kept for later.
    QCOMPARE(c.system.size(), 2);
    QCOMPARE(c.system.last().level, Logger::LogLevel::Debug);
    QCOMPARE(c.system.last().text, QStringLiteral("Frame 14"));

    c.logger.configure(false);
    c.logger.debug("websocket", {"Frame ", pub(15)});
    // Still two, so turning debug off drops frame 15 and also writes no announcement of its own.
    QCOMPARE(c.system.size(), 2);
}

void TestLogger::debugModeAnnouncedFirstUnderLogger()
{
    CapturingLogger app(false);
    app.logger.configure(true);
    app.logger.info("app", "Wendelbrook starting...");

    // The announcement comes out during configure, under the component "logger" and at level Info,
    // and therefore precedes the first line of the application.
    QCOMPARE(app.system.size(), 2);
    QCOMPARE(app.system[0].level, Logger::LogLevel::Info);
    QCOMPARE(app.system[0].component, QStringLiteral("logger"));
    QCOMPARE(app.system[0].text, QStringLiteral("Debug mode enabled"));
    QCOMPARE(app.system[1].component, QStringLiteral("app"));
    QCOMPARE(app.system[1].text, QStringLiteral("Wendelbrook starting..."));

    // A test-mode logger turns debug on silently.
    CapturingLogger test(true);
    test.logger.configure(true);
    QVERIFY(test.logger.isDebugEnabled());
    QVERIFY(test.system.isEmpty());
    QVERIFY(test.lines.isEmpty());
}

void TestLogger::testModeLineShowsFullTextAndSystemTextIsRedacted()
{
    CapturingLogger c(true);
    c.logger.error("app",
                   {"Move failed: ", priv(QStringLiteral("/home/ann/Wendelbrook")), " via ",
                    priv(QStringLiteral("https://x/?token=abc&y=1"))});

    QCOMPARE(c.lines.size(), 1);
    // The test-mode line has no colour codes and no symbol: time, level in brackets, component,
    // colon, text. The group captures the text alone for an exact comparison.
    const QRegularExpression form(QStringLiteral("^") + kTime + QStringLiteral(R"( \[ERROR\] app: (.*)$)"));
    const auto match = form.match(c.lines[0]);
    QVERIFY2(match.hasMatch(), qPrintable(c.lines[0]));
    // Private values are shown here, yet the token is masked all the same. The run "abc" ends at
    // the ampersand, so "&y=1" survives.
    QCOMPARE(match.captured(1), QStringLiteral("Move failed: /home/ann/Wendelbrook via https://x/?token=[masked]&y=1"));

    QCOMPARE(c.system.size(), 1);
    QCOMPARE(c.system[0].level, Logger::LogLevel::Error);
    QCOMPARE(c.system[0].component, QStringLiteral("app"));
    QCOMPARE(c.system[0].text, QStringLiteral("Move failed: <private> via <private>"));
}

void TestLogger::applicationLineForm_data()
{
    QTest::addColumn<Logger::LogLevel>("level");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QString>("levelText");

    // The codes are ANSI colours: 36 is cyan, 32 green, 33 yellow and 31 red. Two of the symbols
    // carry U+FE0F, which asks for their emoji form and is part of the expected text.
    QTest::newRow("debug") << Logger::LogLevel::Debug << "\x1b[0;36m" << QStringLiteral("\U0001F50D") << "DEBUG";
    QTest::newRow("info") << Logger::LogLevel::Info << "\x1b[0;32m" << QStringLiteral("\u2139\uFE0F") << "INFO";
    QTest::newRow("warning") << Logger::LogLevel::Warning << "\x1b[0;33m" << QStringLiteral("\u26A0\uFE0F")
                             << "WARNING";
    QTest::newRow("error") << Logger::LogLevel::Error << "\x1b[0;31m" << QStringLiteral("\u274C") << "ERROR";
}

void TestLogger::applicationLineForm()
{
    QFETCH(Logger::LogLevel, level);
    QFETCH(QString, colour);
    QFETCH(QString, mark);
    QFETCH(QString, levelText);

    CapturingLogger c(false);
    // Debug has to be on for the debug row to write anything. Turning it on may write the
    // announcement, so the list is emptied before the line under test.
    c.logger.configure(true);
    c.lines.clear();
    write(c.logger, level, "outbox", {"Queued ", priv("ann"), " token=abc"});

    QCOMPARE(c.lines.size(), 1);
    // Everything but the time is escaped, since brackets in the colour codes and around the level
    // would otherwise act as pattern syntax. The reset code sits between the component's colon and
    // the text, so the message itself is not coloured.
    const QRegularExpression form(
        QStringLiteral("^") + QRegularExpression::escape(colour) + kTime + QStringLiteral(" ")
        + QRegularExpression::escape(mark + QStringLiteral("  [") + levelText
                                     + QStringLiteral("] outbox:\x1b[0m Queued ann token=[masked]"))
        + QStringLiteral("$"));
    QVERIFY2(form.match(c.lines[0]).hasMatch(), qPrintable(c.lines[0]));
}

void TestLogger::errorHookRunsOnceAfterTheLineWithRedactedText()
{
    CapturingLogger c(true);
    // Records how many lines and system entries existed at the moment of the call, which is how
    // the test can tell that the hook ran after both were written.
    struct Call {
        QString component;
        QString text;
        qsizetype linesWritten;
        qsizetype systemWritten;
    };
    QList<Call> calls;
    c.logger.onError = [&](const QString &component, const QString &text) {
        calls.append({component, text, c.lines.size(), c.system.size()});
    };

    c.logger.configure(true);
    c.logger.debug("oauth", "debug line");
    c.logger.info("oauth", {"Signed in as ", priv("ann")});
    c.logger.warning("oauth", "Refresh slow");
    QVERIFY(calls.isEmpty());

    c.logger.error("oauth", {"Refresh failed for ", priv("ann"), ": ", pub("POST /token?refresh_token=r1&x=2")});
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].component, QStringLiteral("oauth"));
    QCOMPARE(calls[0].text, QStringLiteral("Refresh failed for <private>: POST /token?refresh_token=[masked]&x=2"));
    QCOMPARE(calls[0].text, c.system.last().text);
    // Debug, info, warning and this error make four. Test mode announces nothing, and a hook run
    // before the output would have seen three.
    QCOMPARE(calls[0].linesWritten, 4);
    QCOMPARE(calls[0].systemWritten, 4);

    c.logger.error("oauth", "Second");
    QCOMPARE(calls.size(), 2);
}

void TestLogger::errorHookNeverSeesPrivateValuesWhenSystemLogRevealsThem()
{
    CapturingLogger c(true);
    // With this set the system log shows private values, though tokens stay masked. The hook's
    // text therefore cannot be a copy of the system text and has to be redacted separately.
    c.logger.systemLogRevealsValues = true;
    QString hooked;
    c.logger.onError = [&](const QString &, const QString &text) { hooked = text; };

    c.logger.error("signin", {"Callback ", priv("wendelbrook://auth?token=s3cret"), " from ", priv("ann")});

    QCOMPARE(c.system.last().text, QStringLiteral("Callback wendelbrook://auth?token=[masked] from ann"));
    QCOMPARE(hooked, QStringLiteral("Callback <private> from <private>"));
}

void TestLogger::levelsAndSystemLogTypes_data()
{
    QTest::addColumn<Logger::LogLevel>("level");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Logger::SystemLogType>("type");

    QTest::newRow("debug") << Logger::LogLevel::Debug << "DEBUG" << Logger::SystemLogType::Debug;
    QTest::newRow("info") << Logger::LogLevel::Info << "INFO" << Logger::SystemLogType::Info;
    // Warning is the one level whose system-log type has another name; the other three map to the
    // type of the same name.
    QTest::newRow("warning is default") << Logger::LogLevel::Warning << "WARNING" << Logger::SystemLogType::Default;
    QTest::newRow("error") << Logger::LogLevel::Error << "ERROR" << Logger::SystemLogType::Error;
}

void TestLogger::levelsAndSystemLogTypes()
{
    QFETCH(Logger::LogLevel, level);
    QFETCH(QString, text);
    QFETCH(Logger::SystemLogType, type);

    QCOMPARE(Logger::levelText(level), text);
    // Name and level must convert both ways: the text made from a level has to lead back to that
    // level.
    QCOMPARE(Logger::levelFromText(text), std::optional(level));
    QCOMPARE(Logger::systemLogType(level), type);
}

void TestLogger::levelFromTextRejectsOtherSpellings()
{
    // Names match exactly, without trimming or change of case. Anything else gives an empty
    // optional, not a fallback level, so callers can tell that the text was unknown.
    for (const char *text : {"", "warning", "Error", "WARN", " INFO", "DEBUG "})
        QCOMPARE(Logger::levelFromText(QString::fromLatin1(text)), std::nullopt);
}

void TestLogger::parseDebugFlag_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("expected");

    // An empty list must be accepted as well, without assuming that a program name is present.
    QTest::newRow("no arguments") << QStringList{} << false;
    QTest::newRow("program only") << QStringList{"/usr/bin/wendelbrook"} << false;
    QTest::newRow("flag after program") << QStringList{"/usr/bin/wendelbrook", "--debug"} << true;
    QTest::newRow("flag among others") << QStringList{"wendelbrook", "-platform", "xcb", "--debug", "x"} << true;
    QTest::newRow("upper case") << QStringList{"wendelbrook", "--DEBUG"} << false;
    QTest::newRow("single dash") << QStringList{"wendelbrook", "-debug"} << false;
    // An argument counts when it equals --debug as a whole; a value, a longer word or a leading
    // space makes it something else.
    QTest::newRow("with a value") << QStringList{"wendelbrook", "--debug=1"} << false;
    QTest::newRow("prefix of another flag") << QStringList{"wendelbrook", "--debugger"} << false;
    QTest::newRow("padded") << QStringList{"wendelbrook", " --debug"} << false;
}

void TestLogger::parseDebugFlag()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, expected);
    QCOMPARE(Logger::parseDebugFlag(arguments), expected);
}

void TestLogger::oneSystemLogHandlePerComponent()
{
    QList<CapturedMessage> captured;
    g_captured = &captured;
    // Keep the earlier handler, since it is replaced for the whole process and not just for this
    // logger.
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);

    Logger logger;
    logger.info("presence", "one");
    const QLoggingCategory *first = &logger.systemLogger("presence");
    logger.warning("presence", "two");
    QCOMPARE(logger.systemLoggerCount(), std::size_t(1));
    // Comparing addresses shows that the same category object is handed out again after more
    // lines, not an equal new one.
    QCOMPARE(&logger.systemLogger("presence"), first);
    QCOMPARE(first->categoryName(), "com.wendelbrook.mac.presence");

    logger.error("statistics", "three");
    QCOMPARE(logger.systemLoggerCount(), std::size_t(2));
    QCOMPARE(logger.systemLogger("statistics").categoryName(), "com.wendelbrook.mac.statistics");

    // The handler goes back first and the pointer is cleared next, both before the local list they
    // lead to is destroyed.
    qInstallMessageHandler(previous);
    g_captured = nullptr;
}

void TestLogger::systemLogGoesToStandardErrorInTests()
{
    if (!qEnvironmentVariableIsSet("QT_FORCE_STDERR_LOGGING"))
        QSKIP("run through ctest, which forces logging to standard error");
    // With standard error forced, the journal must count as unavailable; otherwise the lines below
    // would not reach the handler.
    QVERIFY(!SystemLog::journalAvailable());

    QList<CapturedMessage> captured;
    g_captured = &captured;
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);

    Logger logger;
    logger.configure(true);
    logger.debug("app", "probe");
    logger.info("app", "Wendelbrook starting...");
    logger.warning("app", {"Slow ", priv("ann")});
    logger.error("app", {"Failed ", pub("?token=abc")});

    qInstallMessageHandler(previous);
    g_captured = nullptr;

    // Four calls and the debug announcement make five. The comparison returns from the test when
    // it fails, so the loop below does not index past the end.
    QCOMPARE(captured.size(), 5);
    const struct {
        QtMsgType type;
        const char *category;
        const char *text;
    } expected[] = {
        {QtInfoMsg, "com.wendelbrook.mac.logger", "Debug mode enabled"},
        {QtDebugMsg, "com.wendelbrook.mac.app", "probe"},
        {QtInfoMsg, "com.wendelbrook.mac.app", "Wendelbrook starting..."},
        {QtWarningMsg, "com.wendelbrook.mac.app", "Slow <private>"},
        {QtCriticalMsg, "com.wendelbrook.mac.app", "Failed ?token=[masked]"},
    };
    // Warning must arrive as QtWarningMsg and error as QtCriticalMsg. Qt's next level up, fatal,
    // would end the program.
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(captured[i].type, expected[i].type);
        QCOMPARE(captured[i].category, QString::fromLatin1(expected[i].category));
        QCOMPARE(captured[i].text, QString::fromLatin1(expected[i].text));
    }
}

void TestLogger::summary()
{
    // The summary is domain, the word "code" and the number, negative ones included. The third
    // argument, which may hold user data, is left out.
    QCOMPARE(Logger::summary(AppError(QStringLiteral("NSURLErrorDomain"), -1001, QStringLiteral("ann"))),
             QStringLiteral("NSURLErrorDomain code -1001"));
    QCOMPARE(Logger::summary(MoveError()), QStringLiteral("MoveToApplications.MoveError code 2"));
    QCOMPARE(Logger::summary(std::make_exception_ptr(MoveError())),
             QStringLiteral("MoveToApplications.MoveError code 2"));

    // A foreign error names its type, never its message (which may carry user data).
    const std::runtime_error foreign("cannot open /home/ann/secret");
    const QString foreignSummary = Logger::summary(foreign);
    // Just the start is fixed. The number after "code" is not compared with a set value, but the
    // last comparison requires it to be the same for the exception and for a pointer to it.
    QVERIFY2(foreignSummary.startsWith(QStringLiteral("std::runtime_error code ")), qPrintable(foreignSummary));
    QVERIFY(!foreignSummary.contains(QStringLiteral("ann")));
    QCOMPARE(Logger::summary(std::make_exception_ptr(foreign)), foreignSummary);

    // A thrown int is no std::exception, and the null pointer below holds nothing at all.
    // Rethrowing a null exception_ptr is undefined, so summary has to answer for it without doing
    // that.
    QVERIFY(Logger::summary(std::make_exception_ptr(42)).contains(QStringLiteral(" code ")));
    QVERIFY(Logger::summary(std::exception_ptr()).contains(QStringLiteral(" code ")));
}

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_Logger.moc"
