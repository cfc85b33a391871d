// Qt's own messages pass through the logger's redaction: what reaches the system log or
// standard error never carries a token, a query, a path or a full web address.

#include "Logging/Logger.h"
#include "Logging/QtMessageRouter.h"
#include "support/LogCapture.h"
#include "support/TestBuild.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <thread>

// The level table below has a Logger::LogLevel column, which goes through Qt's metatype system.
Q_DECLARE_METATYPE(Logger::LogLevel)

namespace {

// What the handler below the router (standard error, in the application) received.
struct Passed {
    QtMsgType type;
    QString category;
    QString text;
};
// Global because Qt's handler is a plain function without state. It collects across tests, so init
// empties it, and tests that compare its content closely clear it again.
QList<Passed> g_passed;

void recordPassed(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_passed.append({type, QString::fromUtf8(context.category), text});
}

// The executable's environment with a home and settings of the test's own.
QProcessEnvironment appEnvironment(const QTemporaryDir &home)
{
    // Starts from the real environment so the program still finds its libraries, then replaces
    // what points at the user's own files.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    // Without this Qt may send its messages to the system's log, and the tests would read an empty
    // pipe.
    env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    return env;
}

void startApp(QProcess &app, const QProcessEnvironment &env)
{
    app.setProcessEnvironment(env);
    // Both channels go into one stream, so a test can search all output without caring which
    // channel a line took.
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(TestBuild::path(WENDELBROOK_APP_PATH), QStringList());
}

// Prints as Qt's own code does, in one of its categories.
void emitQtMessage(QtMsgType type, const char *category, const QString &text)
{
    // Carries the category name in the message context, which is where a handler reads it from.
    const QMessageLogger logger(__FILE__, __LINE__, nullptr, category);
    switch (type) {
    case QtDebugMsg:
        // The text is passed as an argument and never as the format, so a percent sign in a URL is
        // not taken for a placeholder. %ls with qUtf16Printable hands over the UTF-16 text.
        logger.debug("%ls", qUtf16Printable(text));
        break;
    case QtInfoMsg:
        logger.info("%ls", qUtf16Printable(text));
        break;
    case QtWarningMsg:
        logger.warning("%ls", qUtf16Printable(text));
        break;
    case QtCriticalMsg:
        logger.critical("%ls", qUtf16Printable(text));
        break;
    // A real fatal message would end the test program, so nothing is printed for it.
    case QtFatalMsg:
        break;
    }
}

// Holds a path, a user code and a token. After redaction nothing may remain but the scheme and the
// host.
const QString kVerificationUrl =
    QStringLiteral("https://wendelbrook.com/device/verify?user_code=WXYZ-1234&token=s3cret-t0ken");

} // namespace

class QtMessageRouterTest : public QObject {
    Q_OBJECT

    QtMessageHandler m_outer = nullptr;

private slots:
    // QtTest runs this before each test function and again before each row of a table, so every
    // case starts with a freshly installed router.
    void init()
    {
        g_passed.clear();
        // Must come before the router is installed. The recorder then lies below it and receives
        // what the router lets through, as standard error does in the application.
        m_outer = qInstallMessageHandler(recordPassed);
        QtMessageRouter::install();
    }

    void cleanup()
    {
        // Undone in the reverse order of init: first the router, then the recorder under it.
        // QtTest calls this after a failed test too, so the next case finds the handlers in order.
        QtMessageRouter::uninstall();
        qInstallMessageHandler(m_outer);
    }

    void qtTextIsRedacted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("redacted");
        // Scheme and host stay because they tell which server was meant. From the first slash of
        // the path on, one marker replaces everything, query included.
        QTest::newRow("verification URL") << "QNetworkReply: cannot open " + kVerificationUrl
                                          << "QNetworkReply: cannot open https://wendelbrook.com<private>";
        // The URL rule wins over the rule for quoted values: the host stays visible inside the
        // quotes, and the closing quote and bracket are not swallowed.
        QTest::newRow("URL as QDebug prints it")
            << "Request failed: QUrl(\"https://wendelbrook.com/api/mac/session?token=abc\")"
            << "Request failed: QUrl(\"https://wendelbrook.com<private>\")";
        // Name and password before the @ are replaced as one piece, and so is the port with all
        // that follows, which leaves two markers around the host.
        QTest::newRow("user and port") << "Proxy http://ann:pw@proxy.example:3128/ refused"
                                       << "Proxy http://<private>proxy.example<private> refused";
        // The colons inside the square brackets belong to the address; the hidden part starts at
        // the colon after the closing bracket.
        QTest::newRow("IPv6 host") << "wss://[::1]:4000/socket/websocket?token=abc closed"
                                   << "wss://[::1]<private> closed";
        // In a link of this scheme "auth" stands where a web address has its host, so it is kept
        // like one.
        QTest::newRow("our own link") << "Cannot open wendelbrook://auth/callback?token=abc"
                                      << "Cannot open wendelbrook://auth<private>";
        QTest::newRow("quoted value") << "QIODevice::read (QFile, \"/home/ann/tasks.json\"): device not open"
                                      << "QIODevice::read (QFile, \"<private>\"): device not open";
        // An empty pair of quotes gets no marker. This differs from an empty private segment given
        // to LogMessage, which is still marked.
        QTest::newRow("empty quotes say nothing") << "plugin \"ann\" in \"\""
                                                  << "plugin \"<private>\" in \"\"";
        // The text reads: label "say \"hi\" ann" set. A quote after a backslash does not close the
        // value; if it did, "hi" and the words after it would leak out.
        QTest::newRow("escaped quote inside quotes") << "label \"say \\\"hi\\\" ann\" set"
                                                     << "label \"<private>\" set";
        // The path ends at the comma, so the permission value after it remains readable.
        QTest::newRow("bare path") << "QStandardPaths: wrong permissions on runtime directory /run/user/ann, 0755"
                                   << "QStandardPaths: wrong permissions on runtime directory <private>, 0755";
        QTest::newRow("home path") << "cannot read ~/notes.txt"
                                   << "cannot read <private>";
        QTest::newRow("path in single quotes") << "XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-ann'"
                                               << "XDG_RUNTIME_DIR not set, defaulting to '<private>'";
        QTest::newRow("query alone") << "bad reply to ?code=ABCD&token=t"
                                     << "bad reply to <private>";
        QTest::newRow("mail address") << "No secret for ann@example.com found"
                                      << "No secret for <private> found";
        // The word Bearer stays as a hint of what was there, and the credential after it is
        // hidden.
        QTest::newRow("bearer credential") << "header Authorization: Bearer abc.def"
                                           << "header Authorization: Bearer <private>";
        QTest::newRow("nothing to hide") << "QSocketNotifier: Invalid socket 12, disabling..."
                                         << "QSocketNotifier: Invalid socket 12, disabling...";
        // A slash between letters or digits starts no path: 3/4 and and/or are ordinary text.
        QTest::newRow("slashes inside words stay") << "read 3/4 of it and/or more"
                                                   << "read 3/4 of it and/or more";
    }

    void qtTextIsRedacted()
    {
        QFETCH(QString, text);
        QFETCH(QString, redacted);
        const LogMessage message = QtMessageRouter::toLogMessage(QStringLiteral("qt.network.http"), text);
        // The category is put in front as visible text and is not redacted, so the log still tells
        // which part of Qt spoke.
        QCOMPARE(message.redacted(), "qt.network.http: " + redacted);
        // Nothing is lost where values may be shown.
        QCOMPARE(message.full(), "qt.network.http: " + text);
    }

    // What a user needs when the application cannot start at all: Qt's messages about its
    // plugins and the platform keep the plugins' names and the system's files; a home
    // folder's path and anything of another category stay private.
    void pluginsAndPlatformsAreShownWhole_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("redacted");
        // Taken from the machine running the test, so the home folder row covers a real home
        // wherever that lies. The "/home/ann" row covers one that is not the current user's.
        const QString home = QDir::homePath();
        QTest::newRow("platform plugin not loaded")
            << "qt.qpa.plugin"
            << "Could not load the Qt platform plugin \"xcb\" in \"\" even though it was found."
            << "Could not load the Qt platform plugin \"xcb\" in \"\" even though it was found.";
        QTest::newRow("platform plugin not found")
            << "qt.qpa.plugin"
            << "Could not find the Qt platform plugin \"wayland-egl\" in \"/usr/lib/qt6/plugins\""
            << "Could not find the Qt platform plugin \"wayland-egl\" in \"/usr/lib/qt6/plugins\"";
        // The missing display name leaves a trailing space, which must come through: the
        // comparison is exact and nothing may be trimmed.
        QTest::newRow("no display") << "qt.qpa.xcb"
                                    << "could not connect to display "
                                    << "could not connect to display ";
        // Qt prints this one without a category of its own, so it arrives under "default" and has
        // to stay readable there as well.
        QTest::newRow("no plugin at all")
            << "default"
            << "This application failed to start because no Qt platform plugin could be initialized. Available "
               "platform plugins are: minimal, offscreen, xcb."
            << "This application failed to start because no Qt platform plugin could be initialized. Available "
               "platform plugins are: minimal, offscreen, xcb.";
        QTest::newRow("library of the system")
            << "qt.core.library"
            << "\"/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqxcb.so\" cannot load: libxcb-cursor.so.0"
            << "\"/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqxcb.so\" cannot load: libxcb-cursor.so.0";
        QTest::newRow("bare path of the system") << "qt.core.plugin.loader"
                                                 << "looking at /usr/lib/qt6/plugins/imageformats/libqsvg.so"
                                                 << "looking at /usr/lib/qt6/plugins/imageformats/libqsvg.so";
        QTest::newRow("home folder") << "qt.core.library"
                                     << "\"" + home + "/apps/plugins/libqxcb.so\" cannot load"
                                     << "\"<private>\" cannot load";
        QTest::newRow("another home folder")
            << "qt.qpa.plugin"
            << "Could not find the Qt platform plugin \"xcb\" in \"/home/ann/Wendelbrook/plugins\""
            << "Could not find the Qt platform plugin \"xcb\" in \"<private>\"";
        // The text starts with /usr but leads to /home/ann. A check of the first folder alone
        // would show it, so the dots have to be taken into account.
        QTest::newRow("climbing out of the system") << "qt.core.library"
                                                    << "cannot load /usr/../home/ann/lib.so"
                                                    << "cannot load <private>";
        QTest::newRow("words in quotes") << "qt.qpa.xcb"
                                         << "window title \"Ann's notes\""
                                         << "window title \"<private>\"";
        // The category alone does not make a quoted word public. "xcb" is shown where the sentence
        // speaks of a plugin, while a window title may hold the user's words.
        QTest::newRow("a word in quotes elsewhere in the platform") << "qt.qpa.xcb"
                                                                    << "window title \"Ann\""
                                                                    << "window title \"<private>\"";
        QTest::newRow("a removable disk") << "qt.qpa.plugin"
                                          << "Could not find \"xcb\" in \"/media/ann/USB/plugins\""
                                          << "Could not find \"xcb\" in \"<private>\"";
        QTest::newRow("a build of someone's") << "qt.core.library"
                                              << "cannot load /tmp/ann-build/libqxcb.so"
                                              << "cannot load <private>";
        // Files under /tmp are private, as in the row above, but a folder starting with .mount_ is
        // where an AppImage mounts itself, and its plugin paths are needed to explain a failed
        // start.
        QTest::newRow("an AppImage's own files")
            << "qt.core.library"
            << "cannot load /tmp/.mount_Wendel1a2b/usr/plugins/platforms/libqxcb.so"
            << "cannot load /tmp/.mount_Wendel1a2b/usr/plugins/platforms/libqxcb.so";
        QTest::newRow("mail address") << "qt.qpa.plugin"
                                      << "plugin \"xcb\" for ann@example.com"
                                      << "plugin \"xcb\" for <private>";
        // The same kind of sentence as in the shown rows, but from a category that is not about
        // plugins or the platform, so name and path both fall back to private.
        QTest::newRow("another category keeps names private") << "qt.network.http"
                                                              << "plugin \"xcb\" in \"/usr/lib/qt6/plugins\""
                                                              << "plugin \"<private>\" in \"<private>\"";
    }
    void pluginsAndPlatformsAreShownWhole()
    {
        QFETCH(QString, category);
        QFETCH(QString, text);
        QFETCH(QString, redacted);
        const LogMessage message = QtMessageRouter::toLogMessage(category, text);
        QCOMPARE(message.redacted(), category + ": " + redacted);
        // Whatever is hidden in the redacted form must still be complete in the full one, so the
        // segments have to add up to the original text.
        QCOMPARE(message.full(), category + ": " + text);
    }

    void everyLevelGoesThroughTheLogger_data()
    {
        QTest::addColumn<QtMsgType>("type");
        QTest::addColumn<Logger::LogLevel>("level");
        QTest::newRow("debug") << QtDebugMsg << Logger::LogLevel::Debug;
        QTest::newRow("info") << QtInfoMsg << Logger::LogLevel::Info;
        QTest::newRow("warning") << QtWarningMsg << Logger::LogLevel::Warning;
        // Qt's critical is the logger's Error. There is no row for fatal, which would end the
        // process.
        QTest::newRow("critical") << QtCriticalMsg << Logger::LogLevel::Error;
    }

    void everyLevelGoesThroughTheLogger()
    {
        QFETCH(QtMsgType, type);
        QFETCH(Logger::LogLevel, level);
        // Switches on debug output for this category so that a filter doesn't suppress the debug
        // row. The rule is global and is cleared again after the message.
        QLoggingCategory::setFilterRules(QStringLiteral("qt.network.monitor.debug=true"));
        LogCapture log;
        g_passed.clear();
        QString errorHook;
        // The hook sits on the shared logger and refers to a local string. It is removed before
        // the checks, because a failing check returns at once and would leave the logger with a
        // dangling reference.
        Logger::shared().onError = [&](const QString &, const QString &text) { errorHook = text; };

        emitQtMessage(type, "qt.network.monitor", "Reachability of " + kVerificationUrl);
        Logger::shared().onError = nullptr;
        QLoggingCategory::setFilterRules({});

        QCOMPARE(log.lines().size(), std::size_t(1));
        QCOMPARE(log.lines()[0].level, level);
        QCOMPARE(log.lines()[0].component, QStringLiteral("qt"));
        QCOMPARE(log.lines()[0].text,
                 QStringLiteral("qt.network.monitor: Reachability of https://wendelbrook.com<private>"));
        // Compares two booleans: the hook's text is empty exactly when the level is not Error.
        // Qt's critical messages thus reach the error hook, the others don't.
        QCOMPARE(errorHook.isEmpty(), level != Logger::LogLevel::Error);
        // The raw message must not also go down to the handler below, or the unredacted URL would
        // appear beside the logger's line.
        QVERIFY(g_passed.isEmpty());
    }

    void debugMessagesNeedDebugMode()
    {
        // False turns debug mode off for this capture.
        LogCapture log(false);
        g_passed.clear();
        qDebug("probe %s", "one");
        QVERIFY(log.lines().empty());
        // A message the logger drops is gone for good; the router must not hand the original to
        // the handler below instead.
        QVERIFY(g_passed.isEmpty());
    }

    // Without a sink the logger writes its finished lines through Qt's handler again, to
    // standard error: they pass unchanged, once, and Qt's message never passes as it was.
    void standardErrorSeesOnlyRedactedText()
    {
        if (!qEnvironmentVariableIsSet("QT_FORCE_STDERR_LOGGING"))
            QSKIP("run through ctest, which forces logging to standard error");
        QLoggingCategory category("qt.network.ssl");
        // Streaming a QUrl prints it as QUrl("..."), so this goes through the same form as the
        // table row for QDebug, here along the whole way to the handler.
        qCWarning(category) << QUrl(kVerificationUrl);
        Logger::shared().warning(QStringLiteral("app"), {"Slow start for ", priv(QStringLiteral("ann"))});

        // One entry for Qt's message and one for the application's. If the router treated the
        // logger's finished lines as new Qt messages, they would be logged again and the count
        // would differ.
        QCOMPARE(g_passed.size(), 2);
        QCOMPARE(g_passed[0].type, QtWarningMsg);
        // The category is now the logger's own, and Qt's moved into the text, where the next
        // comparison finds it.
        QCOMPARE(g_passed[0].category, QStringLiteral("com.wendelbrook.mac.qt"));
        QCOMPARE(g_passed[0].text, QStringLiteral("qt.network.ssl: QUrl(\"https://wendelbrook.com<private>\")"));
        QCOMPARE(g_passed[1].category, QStringLiteral("com.wendelbrook.mac.app"));
        QCOMPARE(g_passed[1].text, QStringLiteral("Slow start for <private>"));
    }

    // The logger is the main thread's: a message from another thread is carried there.
    void otherThreadsMessagesArriveRedacted()
    {
        LogCapture log;
        g_passed.clear();
        std::thread worker(
            [] { emitQtMessage(QtWarningMsg, "qt.network.http2", "Stream reset: " + kVerificationUrl); });
        worker.join();
        // The worker has finished, yet nothing may be logged so far: the line is written on the
        // main thread, which has not handled the waiting message yet.
        QVERIFY(log.lines().empty());

        // The message arrives while the main thread waits here; the limit keeps a lost one from
        // hanging the test.
        QVERIFY(waitUntil([&] { return !log.lines().empty(); }, std::chrono::seconds(5)));
        QCOMPARE(log.lines()[0].component, QStringLiteral("qt"));
        QCOMPARE(log.lines()[0].text,
                 QStringLiteral("qt.network.http2: Stream reset: https://wendelbrook.com<private>"));
        QVERIFY(g_passed.isEmpty());
    }

    // Messages that come while a program ends, also after main has returned and the
    // objects the first messages made are destroyed, still leave redacted and break
    // nothing.
    void messagesWhileTheProgramEndsLeaveRedacted()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        // Turns on debug output for all categories, so Qt's own chatter during shutdown passes
        // through the router too.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(TestBuild::helperProgram(QStringLiteral("prog_lateQtMessages")), QStringList());
        QVERIFY(program.waitForFinished(30000));
        const QByteArray output = program.readAll();

        // A crash while objects are being destroyed would show as an abnormal exit, so the exit
        // state is checked before the text. The output is printed if this fails.
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0, output.constData());
        // Qt prints these words when a match is run on an invalid pattern object, which would mean
        // that the redaction of a late message did not work.
        QVERIFY2(!output.contains("invalid QRegularExpression"), output.constData());
        // Qt's own formatting is gone after main, and with it the category before the line.
        for (const char *when : {"in main", "while the application object goes", "after main"}) {
            // Searched for as a part of the output, so a prefix before "default:" may be there or
            // not. Both the quoted value and the rest of the address must be replaced at all three
            // moments.
            const QByteArray line =
                QByteArray("default: late message ") + when + ": \"<private>\" at https://wendelbrook.example<private>";
            QVERIFY2(output.contains(line), output.constData());
        }
        QVERIFY2(!output.contains("of-ann"), output.constData());
    }

    // The executable installs the router before its application object: Qt's complaint
    // about a runtime folder open to others, printed while the application starts, comes
    // out under our category without the folder's path.
    void theApplicationRoutesQtsStartUpMessages()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // A distinctive folder name, so that the search at the end cannot hit other output by
        // chance.
        const QString runtime = home.filePath(QStringLiteral("run-for-ann-7f3c"));
        QVERIFY(QDir().mkpath(runtime));
        // This is mode 0755: all rights for the owner, read and enter for everybody else. Qt
        // expects a runtime folder to be the owner's alone and complains, which is the message the
        // test needs.
        QVERIFY(QFile::setPermissions(runtime,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        QProcessEnvironment env = appEnvironment(home);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // The offscreen platform lets the application start on a machine without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

        QProcess app;
        startApp(app, env);
        QVERIFY(app.waitForStarted(int(kWaitLimit.count())));
        QByteArray output;
        // The condition is evaluated again and again, and each time it appends what has newly
        // arrived. The complaint printed before the start line is therefore kept in output for the
        // checks below.
        QTRY_VERIFY_WITH_TIMEOUT((output += app.readAll()).contains("Wendelbrook starting..."),
                                 int(kWaitLimit.count()));
        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(int(kWaitLimit.count())));
        // Picks up what was written between the last read and the end of the process.
        output += app.readAll();

        // Category, Qt's words and the marker must stand in one piece, which shows that the
        // message went through the logger and wasn't merely cut.
        QVERIFY2(output.contains("com.wendelbrook.mac.qt: default: QStandardPaths: wrong permissions on runtime "
                                 "directory <private>"),
                 output.constData());
        QVERIFY2(!output.contains("run-for-ann-7f3c"), output.constData());
    }

    // Started where no display can be reached, the executable says so in Qt's own words.
    void theApplicationSaysWhyItCannotStart()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = appEnvironment(home);
        // With all three gone, no display can be found and no other platform, such as offscreen,
        // is chosen in place of the one that fails.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));

        QProcess app;
        startApp(app, env);
        QVERIFY(app.waitForStarted(int(kWaitLimit.count())));
        QVERIFY(app.waitForFinished(int(kWaitLimit.count())));
        const QByteArray output = app.readAll();
        // The plugin's name must be readable here, since it tells the user what to look into; the
        // usual rule for quoted values would have hidden it.
        QVERIFY2(output.contains("Could not load the Qt platform plugin \"xcb\""), output.constData());
        QVERIFY2(output.contains("Available platform plugins are: "), output.constData());
        // Qt ends the program with a fatal message, which normally shows as a crash; an ordinary
        // exit with an error code is accepted as well.
        QVERIFY(app.exitStatus() == QProcess::CrashExit || app.exitCode() != 0);
    }
};

// No window system is needed for the tests themselves, as the graphical application runs in a
// process of its own.
QTEST_GUILESS_MAIN(QtMessageRouterTest)
#include "tst_QtMessageRouter.moc"
