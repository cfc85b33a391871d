// The web-app window in its own program, as the application drives it: the real program
// (offscreen, the web engine without its sandbox) asked for the token on each hand-off,
// handing sign-in back, ending when its window closes, when it is told to close, when the
// application goes (quietly), also on a display that hangs, and started afresh after it died;
// a program of another build refused, and the program refusing an application of another
// build.

#include "UI/WebShell/WebShellProcess.h"
#include "Platform/ChildProgramEnd.h"
#include "UI/WebShell/Protocol/WebShellProcessProtocol.h"
#include "support/LogCapture.h"
#include "support/ChannelPrograms.h"
#include "support/TestBuild.h"
#include "support/WaitUntil.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <signal.h>

using namespace std::chrono_literals;

namespace {

struct Harness {
    QTemporaryDir home;
    std::optional<QString> token = QStringLiteral("bearer-7");
    int tokenRequests = 0;
    int signIns = 0;
    int signOuts = 0;
    int ended = 0;
    std::unique_ptr<WebShellProcess> window;

    // The program's waits are generous by default: a sanitized window program on a busy
    // machine starts its web engine slowly.
    explicit Harness(QString program = TestBuild::path(WENDELBROOK_WEB_WINDOW_PATH),
                     QByteArray build = PipeFraming::thisBuild(), std::chrono::milliseconds helloWait = kWaitLimit,
                     std::chrono::milliseconds answerWait = kWaitLimit)
    {
        // The window's frame and settings go to a home of the test's own.
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
        WebShellProcess::Options options;
        options.program = std::move(program);
        options.token = [this]() -> QCoro::Task<std::optional<QString>> {
            ++tokenRequests;
            co_return token;
        };
        options.signIn = [this] { ++signIns; };
        options.signOut = [this] { ++signOuts; };
        options.build = std::move(build);
        options.helloWait = helloWait;
        options.answerWait = answerWait;
        window = std::make_unique<WebShellProcess>(std::move(options));
        QObject::connect(window.get(), &WebShellProcess::ended, [this] { ++ended; });
    }

    qint64 pid() const { return window->process() ? window->process()->processId() : 0; }
};

// Starts the real program in `process` as the application does, its standard error to `log`,
// and shows its window, signed in: the window stays open on the hand-off that the absent
// service fails. Answers the application's end of the channel once the program has taken the
// show, or null.
PipeChannel *showInTheRealProgram(QProcess &process, const QString &log)
{
    namespace Protocol = WebShellProcessProtocol;
    process.setProgram(TestBuild::path(WENDELBROOK_WEB_WINDOW_PATH));
    process.setStandardErrorFile(log);
    PipeChannel *channel = PipeChannel::start(Protocol::framing(), &process);
    if (!channel)
        return nullptr;
    auto shown = std::make_shared<bool>(false);
    QObject::connect(channel, &PipeChannel::received, channel, [channel, shown](const QByteArray &body) {
        const std::optional<QJsonObject> message = Protocol::decode(body);
        if (!message)
            return;
        if (Protocol::kind(*message) == QLatin1String(Protocol::kShown))
            *shown = true;
        if (Protocol::kind(*message) == QLatin1String(Protocol::kTokenRequest))
            channel->send(Protocol::encode(QString::fromLatin1(Protocol::kToken),
                                           {{QStringLiteral("id"), message->value(QStringLiteral("id"))},
                                            {QStringLiteral("token"), QStringLiteral("bearer-7")}}));
    });
    channel->send(Protocol::encode(QString::fromLatin1(Protocol::kShow)));
    const bool taken = waitUntil([&] { return *shown || process.state() == QProcess::NotRunning; }) && *shown;
    return taken ? channel : nullptr;
}

// Waits until the main thread of process `pid` has slept for half a second without waking
// once (its state and its counts of context switches unchanged): with the display answering,
// it waits in its event loop with nothing left to do, on the display or elsewhere.
bool waitUntilIdle(qint64 pid)
{
    const auto sample = [pid] {
        QFile status(QStringLiteral("/proc/%1/task/%1/status").arg(pid));
        QByteArray kept;
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("State:") || line.contains("ctxt_switches"))
                    kept += line + '\n';
            }
        }
        return kept;
    };
    QByteArray last = sample();
    QElapsedTimer quiet;
    quiet.start();
    return waitUntil([&] {
        const QByteArray now = sample();
        if (!now.startsWith("State:\tS") || now != last) {
            last = now;
            quiet.restart();
        }
        return quiet.elapsed() >= 500;
    });
}

// An X display of the test's own (Xvfb) that can be stopped, as a display server that hangs
// is: whoever waits for its answer waits for good.
class StoppableDisplay {
public:
    StoppableDisplay()
    {
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1280x800x24")});
        // It prints the number it took once it accepts connections.
        if (waitUntil([this] { return m_server.canReadLine() || m_server.state() == QProcess::NotRunning; }))
            m_number = m_server.readLine().trimmed();
    }
    ~StoppableDisplay()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_server.processId()), SIGCONT);
        m_server.terminate();
        if (!m_server.waitForFinished(int(std::chrono::milliseconds(kWaitLimit).count())))
            m_server.kill();
        m_server.waitForFinished();
    }
    StoppableDisplay(const StoppableDisplay &) = delete;
    StoppableDisplay &operator=(const StoppableDisplay &) = delete;

    bool isRunning() const { return !m_number.isEmpty(); }
    // For DISPLAY.
    QString name() const { return QLatin1Char(':') + QString::fromLatin1(m_number); }
    void stop() { ::kill(pid_t(m_server.processId()), SIGSTOP); }

private:
    QProcess m_server;
    QByteArray m_number;
};

} // namespace

class tst_WebShellProcess : public QObject {
    Q_OBJECT

private slots:
    void signedOutTheWindowHandsOverToSignInAndEnds()
    {
        Harness h;
        h.token = std::nullopt;
        h.window->show();
        QVERIFY(h.window->isRunning());
        QVERIFY(waitUntil([&] { return h.ended == 1; }, 30s));
        QCOMPARE(h.tokenRequests, 1);
        QCOMPARE(h.signIns, 1);
        QCOMPARE(h.signOuts, 0);
        QVERIFY(!h.window->isRunning());
    }

    void closingEndsTheProcessAndTheNextShowStartsAnother()
    {
        Harness h;
        h.window->show();
        // The service of this build is not there: the window stays open on its failure.
        QVERIFY(waitUntil([&] { return h.tokenRequests == 1; }, 30s));
        const qint64 first = h.pid();
        QVERIFY(first > 0);
        // Shown again while open: the same process, no new hand-off. The window answers its
        // messages in order, so a hand-off begun by the second show would have asked for the
        // token before the window ended on the close that follows.
        h.window->show();
        QCOMPARE(h.pid(), first);

        h.window->closeWindow();
        QVERIFY(waitUntil([&] { return h.ended == 1; }, 30s));
        QCOMPARE(h.tokenRequests, 1);
        QVERIFY(waitUntil([&] { return !ProcessTable::isRunning(first); }, 10s));
        QCOMPARE(h.signIns, 0);

        h.window->show();
        QVERIFY(waitUntil([&] { return h.tokenRequests == 2; }, 30s));
        QVERIFY(h.pid() != first);
    }

    // "Open" right after the window was closed reaches the process while its window is
    // going: that process opens no other, so the opening goes to a new one.
    void anOpeningThatCrossesTheCloseOpensANewWindow()
    {
        Harness h;
        h.window->show();
        QVERIFY(waitUntil([&] { return h.tokenRequests == 1; }, 30s));
        const qint64 first = h.pid();
        h.window->closeWindow();
        h.window->show();
        QVERIFY(waitUntil([&] { return h.ended == 1; }, 30s));
        QVERIFY(waitUntil([&] { return h.tokenRequests == 2; }, 30s));
        QVERIFY(h.window->isRunning());
        QVERIFY(h.pid() != first);
    }

    void aWindowProcessThatDiedIsStartedAfresh()
    {
        Harness h;
        h.window->show();
        QVERIFY(waitUntil([&] { return h.tokenRequests == 1; }, 30s));
        const qint64 first = h.pid();
        ::kill(pid_t(first), SIGKILL);
        QVERIFY(waitUntil([&] { return h.ended == 1; }, 10s));
        QVERIFY(!h.window->isRunning());
        h.window->show();
        QVERIFY(waitUntil([&] { return h.tokenRequests == 2; }, 30s));
    }

    void theApplicationGoingEndsTheWindow()
    {
        Harness h;
        h.window->show();
        QVERIFY(waitUntil([&] { return h.tokenRequests == 1; }, 30s));
        const qint64 pid = h.pid();
        h.window.reset();
        QVERIFY(waitUntil([&] { return !ProcessTable::isRunning(pid); }, 10s));
    }

    // The user closes the window and opens it again at once: the show reaches the process
    // after its window went but before its "closed" reached the application. The process
    // does not take it; the window opens in a new process, unless a close came after it.
    void aShowThatMeetsAClosingWindowOpensTheNextOne_data()
    {
        QTest::addColumn<bool>("closedAfter");
        QTest::addColumn<bool>("endedFirst");
        QTest::newRow("shown again") << false << false;
        QTest::newRow("shown again, then closed") << true << false;
        // The show is written to a program that has gone; what it said before going is
        // still read.
        QTest::newRow("shown again after it ended") << false << true;
    }

    void aShowThatMeetsAClosingWindowOpensTheNextOne()
    {
        QFETCH(bool, closedAfter);
        QFETCH(bool, endedFirst);
        QTemporaryDir dir;
        const QString heard = dir.filePath(QStringLiteral("heard"));
        // A stand-in window process: says its hello and takes the application's, takes its
        // first show, then its window closes; what comes next is read only after that, and left
        // untaken (or, `endedFirst`, it ends without reading on). Every message it reads is
        // written down, a line each.
        const PipeFraming framing = WebShellProcessProtocol::framing();
        const auto saved = [&dir](const char *name, const QByteArray &bytes) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        QVERIFY(saved("hello", framing.hello()));
        QVERIFY(saved("shown", framing.frame(WebShellProcessProtocol::encode(QStringLiteral("shown")))));
        QVERIFY(saved("closed", framing.frame(WebShellProcessProtocol::encode(QStringLiteral("closed")))));
        const QString program = dir.filePath(QStringLiteral("window"));
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        const QByteArray folder = dir.path().toUtf8();
        script.write(
            "#!/bin/sh\n"
            "take() { n=$(head -c 4 | od -An -tu1 | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }'); "
            "head -c \"$n\"; }\n"
            "cat '"
            + folder
            + "/hello'; take > /dev/null\n"
              "echo \"$$ $(take)\" >> '"
            + heard.toUtf8() + "'; cat '" + folder + "/shown'\n"
            + (endedFirst ? QByteArray("cat '" + folder + "/closed'; exit 0\n") : QByteArray())
            + "echo \"$$ $(take)\" >> '" + heard.toUtf8() + "'; cat '" + folder + "/closed'\n");
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const auto heardLines = [&heard](const QString &expected) {
            return waitUntil([&] {
                QFile written(heard);
                return written.open(QIODevice::ReadOnly) && QString::fromUtf8(written.readAll()) == expected;
            });
        };

        Harness h(program);
        h.window->show(QStringLiteral("/first"));
        const qint64 first = h.pid();
        if (endedFirst) {
            // Without a turn of the event loop: nothing of what it said has been read.
            QDeadlineTimer deadline(kWaitLimit);
            while (ProcessTable::isRunning(first) && !deadline.hasExpired())
                QThread::msleep(5);
            QVERIFY(!ProcessTable::isRunning(first));
        }
        h.window->show(QStringLiteral("/second"));
        if (closedAfter)
            h.window->closeWindow();
        QVERIFY(waitUntil([&] { return h.ended == 1; }, kWaitLimit));
        QString firstLines = QStringLiteral("%1 {\"kind\":\"show\",\"returnTo\":\"/first\"}\n").arg(first);
        if (!endedFirst)
            firstLines += QStringLiteral("%1 {\"kind\":\"show\",\"returnTo\":\"/second\"}\n").arg(first);
        if (closedAfter) {
            // The show was undone before the window went: nothing opens again.
            QVERIFY(!h.window->isRunning());
            QVERIFY(heardLines(firstLines));
            return;
        }
        QVERIFY(h.window->isRunning());
        const qint64 next = h.pid();
        QVERIFY(next != first);
        QVERIFY(heardLines(firstLines + QStringLiteral("%1 {\"kind\":\"show\",\"returnTo\":\"/second\"}\n").arg(next)));
        // A show it took is not sent again: closed now, nothing reopens.
        h.window->closeWindow();
        QVERIFY(waitUntil([&] { return h.ended == 2; }, kWaitLimit));
        QVERIFY(!h.window->isRunning());
    }

    // A program that says it is another build is refused and ended, as one that did not start.
    void aProgramOfAnotherBuildIsRefused()
    {
        LogCapture log;
        QTemporaryDir dir;
        Harness h(standInProgram(dir.path(), WebShellProcessProtocol::framing("0.9.0+1").hello()));
        h.window->show();
        const qint64 pid = h.pid();
        QVERIFY(waitUntil([&] { return h.ended == 1; }, kWaitLimit));
        QVERIFY(!h.window->isRunning());
        QVERIFY(waitUntil([&] { return !ProcessTable::isRunning(pid); }, kWaitLimit));
        QCOMPARE(h.tokenRequests, 0);
        QVERIFY(log.texts(QStringLiteral("web-shell"), Logger::LogLevel::Error)
                    .contains(QStringLiteral("The web window's program cannot be talked to: it is another build, "
                                             "0.9.0+1 (this is %1); ending it")
                                  .arg(QString::fromUtf8(PipeFraming::thisBuild()))));
    }

    // A program that does not greet, or does not take the show, in time is ended as one that
    // did not start, and the log names the program and what it did not do; the next show
    // starts a new program, which works.
    void aProgramThatDoesNotAnswerIsEndedAndTheNextShowStartsAnother_data()
    {
        const PipeFraming framing = WebShellProcessProtocol::framing();
        QTest::addColumn<QByteArray>("said");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QString>("didNot");
        QTest::newRow("no hello") << QByteArray() << false << QStringLiteral("say hello within 1 s");
        QTest::newRow("a hello, the show not taken")
            << framing.hello() << false << QStringLiteral("answer \"show\" within 2 s");
        const QByteArray shown =
            framing.frame(WebShellProcessProtocol::encode(QString::fromLatin1(WebShellProcessProtocol::kShown)));
        QTest::newRow("a hello and half a message")
            << framing.hello() + shown.left(shown.size() / 2) << false << QStringLiteral("answer \"show\" within 2 s");
        // The real program, stopped before it could greet.
        QTest::newRow("the program stopped") << QByteArray() << true << QStringLiteral("say hello within 1 s");
    }

    void aProgramThatDoesNotAnswerIsEndedAndTheNextShowStartsAnother()
    {
        QFETCH(QByteArray, said);
        QFETCH(bool, stopped);
        QFETCH(QString, didNot);
        LogCapture log;
        QTemporaryDir dir;
        const QString installed = dir.filePath(QStringLiteral("wendelbrook-web"));
        QVERIFY(placeProgram(stopped ? TestBuild::path(WENDELBROOK_WEB_WINDOW_PATH) : standInProgram(dir.path(), said),
                             installed));
        Harness h(installed, PipeFraming::thisBuild(), 1s, 2s);
        h.window->show();
        QVERIFY(h.window->process()->waitForStarted(int(std::chrono::milliseconds(kWaitLimit).count())));
        const qint64 first = h.pid();
        const KilledAtTheEnd leftover{first};
        if (stopped)
            QCOMPARE(::kill(pid_t(first), SIGSTOP), 0);
        QVERIFY(waitUntil([&] { return h.ended == 1; }, kWaitLimit));
        QVERIFY(!h.window->isRunning());
        QVERIFY2(log.texts(QStringLiteral("web-shell"), Logger::LogLevel::Error)
                     .contains(QStringLiteral("The web window's program cannot be talked to: it did not %1; ending it")
                                   .arg(didNot)),
                 qPrintable(log.texts(QStringLiteral("web-shell"), Logger::LogLevel::Error).join(u'\n')));
        // Terminated, and killed when stopped.
        QVERIFY(waitUntil([&] { return !ProcessTable::isRunning(first); }, kWaitLimit));

        // A program that works, put in its place, takes the show and is heard.
        const PipeFraming framing = WebShellProcessProtocol::framing();
        const auto message = [&framing](const char *kind) {
            return framing.frame(WebShellProcessProtocol::encode(QString::fromLatin1(kind)));
        };
        QVERIFY(placeProgram(standInProgram(dir.path(),
                                            framing.hello() + message(WebShellProcessProtocol::kShown)
                                                + message(WebShellProcessProtocol::kSignIn),
                                            QStringLiteral("working")),
                             installed));
        h.window->show();
        QVERIFY(h.pid() != first);
        QVERIFY(waitUntil([&] { return h.signIns == 1; }, kWaitLimit));
        QVERIFY(h.window->isRunning());
        QCOMPARE(h.ended, 1);
    }

    // A program that greets and then reads nothing is ended as broken once what waits for it
    // passes the channel's bound, instead of holding ever more of the application's memory.
    void aProgramThatDoesNotReadIsEnded()
    {
        LogCapture log;
        QTemporaryDir dir;
        Harness h(standInProgram(dir.path(), WebShellProcessProtocol::framing().hello(), QStringLiteral("stand-in"),
                                 StandInReads::Nothing));
        const QString far = QStringLiteral("/") + QString(60 * 1024, u'p');
        for (int shows = 0; shows < 100; ++shows)
            h.window->show(far);
        const qint64 pid = h.pid();
        QVERIFY(waitUntil([&] { return h.ended == 1; }, kWaitLimit));
        const QStringList errors = log.texts(QStringLiteral("web-shell"), Logger::LogLevel::Error);
        QVERIFY2(errors.size() == 1
                     && errors.first().startsWith(QStringLiteral(
                         "The web window's program cannot be talked to: it did not read what was sent to it (")),
                 qPrintable(errors.join(u'\n')));
        QVERIFY(waitUntil([&] { return !ProcessTable::isRunning(pid); }, kWaitLimit));
    }

    // After a good hello, a message that is not one of the protocol's ends the program as
    // broken, with a log line, as the video program is ended for one.
    void aProgramThatSaysWhatCannotBeReadIsEnded_data()
    {
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("not JSON") << QByteArray("{\"kind\": \"shown\"");
        QTest::newRow("not an object") << QByteArray("[\"shown\"]");
        QTest::newRow("no kind") << QByteArray("{\"id\": 1}");
        QTest::newRow("as long as a message may be") << QByteArray(64 * 1024, '\xff');
    }

    void aProgramThatSaysWhatCannotBeReadIsEnded()
    {
        QFETCH(QByteArray, said);
        LogCapture log;
        QTemporaryDir dir;
        const PipeFraming framing = WebShellProcessProtocol::framing();
        Harness h(standInProgram(dir.path(), framing.hello() + framing.frame(said)));
        h.window->show();
        const qint64 pid = h.pid();
        QVERIFY(waitUntil([&] { return h.ended == 1; }, kWaitLimit));
        QVERIFY(!h.window->isRunning());
        QCOMPARE(
            log.texts(QStringLiteral("web-shell"), Logger::LogLevel::Error),
            QStringList(QStringLiteral("The web window's program cannot be talked to: it sent a message that is not "
                                       "one of the protocol's; ending it")));
        QVERIFY(waitUntil([&] { return !ProcessTable::isRunning(pid); }, kWaitLimit));
    }

    // The real program, told what cannot be read after a good hello: it ends, failed, and
    // says why.
    void theProgramEndsOnWhatCannotBeRead()
    {
        QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
        const ProgramEnd end = runToItsEnd(TestBuild::path(WENDELBROOK_WEB_WINDOW_PATH),
                                           WebShellProcessProtocol::framing(), QByteArray("{\"kind\": \"show\""));
        QVERIFY(end.ended);
        QCOMPARE(end.status, QProcess::NormalExit);
        QCOMPARE(end.exitCode, 1);
        QVERIFY2(end.log.contains(
                     QStringLiteral("The application cannot be talked to: it said what cannot be read; ending")),
                 qPrintable(end.log));
    }

    // The real program, started by an application of another build and asked to show its
    // window: it ends on its own with a failure, and says why.
    void theProgramRefusesAnApplicationOfAnotherBuild()
    {
        QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
        const ProgramEnd end =
            runToItsEnd(TestBuild::path(WENDELBROOK_WEB_WINDOW_PATH), WebShellProcessProtocol::framing("0.9.0+1"),
                        WebShellProcessProtocol::encode(QString::fromLatin1(WebShellProcessProtocol::kShow)));
        QVERIFY(end.ended);
        QCOMPARE(end.status, QProcess::NormalExit);
        QCOMPARE(end.exitCode, 1);
        QVERIFY2(end.log.contains(QStringLiteral("The application cannot be talked to: it is another build, 0.9.0+1")),
                 qPrintable(end.log));
    }

    // The real program, sent another token in the same write as the answer to its request:
    // it reads both before it acts on either. It takes the answer (signed out: it hands over
    // to sign-in and its window closes), drops the other with a debug line and ends well.
    void aTokenBesideTheAnswerIsDropped_data()
    {
        QTest::addColumn<bool>("sameId");
        QTest::addColumn<bool>("strayFirst");
        QTest::newRow("an id it did not ask for, after") << false << false;
        QTest::newRow("the same id again, after") << true << false;
        QTest::newRow("an id it did not ask for, before") << false << true;
    }

    void aTokenBesideTheAnswerIsDropped()
    {
        QFETCH(bool, sameId);
        QFETCH(bool, strayFirst);
        namespace Protocol = WebShellProcessProtocol;
        QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
        QProcess process;
        process.setProgram(TestBuild::path(WENDELBROOK_WEB_WINDOW_PATH));
        process.setArguments({QStringLiteral("--debug")});
        process.setStandardErrorFile(home.filePath(QStringLiteral("log")));
        PipeChannel *channel = PipeChannel::start(Protocol::framing(), &process);
        QVERIFY(channel);
        QStringList heard;
        std::optional<qint64> asked;
        QObject::connect(channel, &PipeChannel::received, [&](const QByteArray &body) {
            const std::optional<QJsonObject> message = Protocol::decode(body);
            heard.append(message ? Protocol::kind(*message) : QStringLiteral("?"));
            if (heard.last() == QLatin1String(Protocol::kTokenRequest))
                asked = message->value(QStringLiteral("id")).toInteger();
        });
        QVERIFY(channel->send(Protocol::encode(QString::fromLatin1(Protocol::kShow))));
        QVERIFY(waitUntil([&] { return asked.has_value(); }));

        const QString token = QString::fromLatin1(Protocol::kToken);
        const QByteArray answer = Protocol::encode(token, {{QStringLiteral("id"), *asked}});
        const qint64 strayId = sameId ? *asked : *asked + 1;
        const QByteArray stray = Protocol::encode(
            token, {{QStringLiteral("id"), strayId}, {QStringLiteral("token"), QStringLiteral("stray-token")}});
        QVERIFY(channel->sendAll(strayFirst ? std::vector{stray, answer} : std::vector{answer, stray}));

        QVERIFY(waitUntil([&] { return process.state() == QProcess::NotRunning; }));
        QFile log(home.filePath(QStringLiteral("log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logged = QString::fromUtf8(log.readAll());
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                 qPrintable(QStringLiteral("ended with status %1, code %2; the end of its log:\n%3")
                                .arg(int(process.exitStatus()))
                                .arg(process.exitCode())
                                .arg(logged.right(3000))));
        // What it said last may be read after its end was seen.
        QVERIFY(waitUntil([&] { return heard.contains(QString::fromLatin1(Protocol::kClosed)); }));
        QCOMPARE(heard.count(QString::fromLatin1(Protocol::kSignIn)), 1);
        QVERIFY2(logged.contains(QStringLiteral("A token nobody waits for was dropped (request %1)").arg(strayId)),
                 qPrintable(logged));
        QVERIFY(!logged.contains(QStringLiteral("stray-token")));
    }

    // The real program ends in order when its application closes its input (the application
    // quit, or let it go): the window closes, the program ends well, and its log holds no
    // error, though the application is no longer there to be told the window went.
    void theProgramEndsQuietlyAtTheEndOfItsInput()
    {
        QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
        const QString log = home.filePath(QStringLiteral("log"));
        QProcess process;
        QPointer<PipeChannel> channel = showInTheRealProgram(process, log);
        QVERIFY(channel);

        delete channel;
        QVERIFY(waitUntil([&] { return process.state() == QProcess::NotRunning; }));
        const QString logged = textOf(log);
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, qPrintable(logged));
        QVERIFY2(!logged.contains(QStringLiteral("was not sent")), qPrintable(logged.right(800)));
        // Closed in order: the window's frame was kept.
        QVERIFY2(textOf(home.filePath(QStringLiteral("config/Wendelbrook/web-window.json")))
                     .contains(QStringLiteral("windowFrame")),
                 qPrintable(logged));
    }

    // The real program on an X display that stops answering while the window is open (a display
    // server that hangs; here a private Xvfb, stopped): however its end begins, it cannot take
    // the window down in order, and its watchdog ends it within its few seconds, with the
    // status of an end that did not finish in time, instead of leaving it there for good.
    void aProgramWhoseDisplayHangsStillEnds_data()
    {
        QTest::addColumn<bool>("toldToClose");
        QTest::newRow("its input ends") << false;
        QTest::newRow("told to close") << true;
    }

    void aProgramWhoseDisplayHangsStillEnds()
    {
        QFETCH(bool, toldToClose);
        StoppableDisplay display;
        if (!display.isRunning())
            QSKIP("Xvfb did not start (install the xvfb package)");
        QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
        const QString log = home.filePath(QStringLiteral("log"));
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display.name());
        // No session bus, said outright (libdbus would start one for the accessibility bridge).
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        process.setProcessEnvironment(environment);
        QPointer<PipeChannel> channel = showInTheRealProgram(process, log);
        QVERIFY(channel);
        const KilledAtTheEnd leftover{process.processId()};
        // The display stops once the window is drawn and the program waits for what comes
        // next: what hangs is the end's own work on the display.
        // A service at this build's origin (a journey's) would load a page that keeps it busy.
        QVERIFY2(waitUntilIdle(process.processId()), "the program never settled with its window open");
        display.stop();
        QElapsedTimer since;
        since.start();
        if (toldToClose)
            QVERIFY(
                channel->send(WebShellProcessProtocol::encode(QString::fromLatin1(WebShellProcessProtocol::kClose))));
        else
            delete channel;
        const std::chrono::seconds endWithin(TestBuild::sanitized() ? 30 : 5);
        QVERIFY2(waitUntil([&] { return process.state() == QProcess::NotRunning; }, endWithin + 10s),
                 qPrintable(QStringLiteral("still running after %1 ms\n").arg(since.elapsed()) + textOf(log)));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), ChildProgramEnd::kOverdueStatus);
        QVERIFY2(textOf(log).contains(QStringLiteral("The web window's program did not end in time")),
                 qPrintable(textOf(log)));
    }

    void aMissingProgramOpensNothing()
    {
        Harness h(QStringLiteral("/nonexistent/wendelbrook-web"));
        h.window->show();
        QVERIFY(waitUntil([&] { return h.ended == 1; }));
        QVERIFY(!h.window->isRunning());
        QCOMPARE(h.tokenRequests, 0);
    }
};

QTEST_GUILESS_MAIN(tst_WebShellProcess)

#include "tst_WebShellProcess.moc"
