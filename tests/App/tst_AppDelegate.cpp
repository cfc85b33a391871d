/*
 * Drives the application from launch to quit in two ways: some tests run an AppDelegate in this
 * process against a realtime server with scripted replies, others start the built program and
 * judge it by its output and exit code. The in-process tests script the replies and hand over the
 * account services before they launch; those about the lobby then connect and look at the frames
 * the server received. Everything lives under one temporary home, which the set-up must put into
 * the environment before the standard stores are first used.
 */
#include "App/AppDelegate.h"
#include "Platform/Signposts.h"
#include "Networking/Channel/PhoenixSocket.h"
#include "Platform/Desktop/ActivationPolicy.h"
#include "Preferences/PreferencesManager.h"
#include "Settings/UserDefaults.h"
#include "Services/PomoManager.h"
#include "Services/PresencePrivacyModel.h"
#include "Services/SessionOutbox.h"
#include "Services/StoredOutbox.h"
#include "Services/FileOutboxStorage.h"
#include "Video/VideoEngineFactory.h"
#include "Video/Session/VideoSession.h"
#include "support/AccountServicesFixture.h"
#include "support/AwaitBlocking.h"
#include "support/FakeVideoEngine.h"
#include "support/LogCapture.h"
#include "support/PrivateSessionBus.h"
#include "support/TestBuild.h"
#include "support/WaitUntil.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include <unistd.h>

class TestAppDelegate : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

    // Null until initTestCase has run; appEnvironment(true) reads its address and so must not be
    // called earlier.
    std::unique_ptr<PrivateSessionBus> m_bus;

    // Started copies meet on the test's private bus, or on none (an address where nothing
    // listens); never on the user's own session, where a real running copy would take them.
    QProcessEnvironment appEnvironment(bool withBus = false, const QString &runtimeFolder = {}) const
    {
        // Starts from the real environment, so that the program still finds what it needs to run,
        // and then replaces what would lead it to the user's own session or files.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   withBus ? m_bus->address()
                           : QStringLiteral("unix:path=") + m_home.filePath(QStringLiteral("no-bus")));
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("HOME"), m_home.filePath(QStringLiteral("home")));
        // These folders differ from the "config" and "data" ones of the test process, so settings
        // written by the tests in this process do not reach a started copy.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("process-config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("process-data")));
        // Copies started without a folder of their own share "run", which initTestCase makes.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                   runtimeFolder.isEmpty() ? m_home.filePath(QStringLiteral("run")) : runtimeFolder);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Makes Qt's logging write to standard error even where that is a pipe and no terminal;
        // the tests read the messages from there.
        env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        return env;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // The standard store is made on first use; point it into the temporary home first.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
        // The statistics store too.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
        // Made once for all started copies and open to its owner alone, as is the convention for a
        // runtime folder.
        QDir().mkpath(m_home.filePath(QStringLiteral("run")));
        QFile::setPermissions(m_home.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The bus may fail to start on a given machine. That does not fail the set-up: the test
        // that needs it asks isRunning() and skips.
        m_bus = std::make_unique<PrivateSessionBus>();
        // The application's video session is made at the first launch, with this engine.
        VideoEngines::setDefaultFactory([] { return std::make_shared<FakeVideoEngine>(); });
    }

    // Three events arrive before the launch: a link, an empty text and a second link. The empty
    // one is refused at once with an error, and of the two links only the later one is opened when
    // start-up ends.
    void launchSequenceHoldsLinksUntilStartUpIsDone()
    {
        LogCapture log;
        // The recorder is shared by the whole process, and the exact count of two events below
        // holds only if it starts empty.
        SignpostRecorder::shared().clear();
        // Has to be stored before the launch reads the preferences: 3000 seconds come back as the
        // "50min" of the log line.
        UserDefaults::standard().set(QStringLiteral("wendelbrook.pomoDuration"), 3000.0);

        // Declared before the delegate and so destroyed after it: the services outlive their user.
        AccountServicesFixture account;
        AppDelegate delegate;
        delegate.setAccountServices(account.services());
        // Both spies listen before the launch, so an opening that came too early would be counted
        // too.
        QSignalSpy opened(&delegate, &AppDelegate::linkOpened);
        QSignalSpy finished(&delegate, &AppDelegate::launchFinished);

        delegate.handleURLEvent(QStringLiteral("wendelbrook://open?first"));
        delegate.handleURLEvent(QString());
        delegate.handleURLEvent(QStringLiteral("wendelbrook://open?second"));
        QCOMPARE(log.texts(QStringLiteral("app"), Logger::LogLevel::Error),
                 QStringList{QStringLiteral("Invalid URL event")});

        delegate.applicationDidFinishLaunching();
        QCOMPARE(log.texts(QStringLiteral("app"), Logger::LogLevel::Info),
                 QStringList{QStringLiteral("Wendelbrook starting...")});
        QVERIFY(delegate.preferences());
        QCOMPARE(delegate.preferences()->pomoDuration(), 3000.0);
        QVERIFY(log.texts(QStringLiteral("preferences"), Logger::LogLevel::Debug)
                    .first()
                    .startsWith(QStringLiteral("Timer: 50min pomo")));
        // Start-up finishes in a task of its own, not inside the launch callback.
        QCOMPARE(opened.size(), 0);
        // The wait below counts only a signal emitted while it waits, so start-up must still be
        // unfinished here.
        QVERIFY(!delegate.isLaunchFinished());

        QVERIFY(finished.wait(int(kWaitLimit.count())));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toUrl(), QUrl(QStringLiteral("wendelbrook://open?second")));
        QCOMPARE(ActivationPolicy::shared().policy(), ActivationPolicy::Policy::Accessory);

        const auto events = SignpostRecorder::shared().events();
        // One launch leaves exactly one interval, its begin followed by its end.
        QCOMPARE(events.size(), 2);
        QCOMPARE(events.at(0).name, QStringLiteral("launch"));
        QCOMPARE(events.at(0).kind, SignpostRecorder::Kind::Begin);
        QCOMPARE(events.at(1).kind, SignpostRecorder::Kind::End);

        // After start-up, links open as they arrive.
        delegate.handleURLEvent(QStringLiteral("wendelbrook://open?third"));
        // No event loop runs between the call and this check: the link is opened within
        // handleURLEvent itself.
        QCOMPARE(opened.size(), 2);
    }

    // Without a bus the copies still have the same home and runtime folder, and the hand-over must
    // work all the same.
    void laterStartHandsItsLinkToTheRunningCopy_data()
    {
        QTest::addColumn<bool>("withBus");
        QTest::newRow("session bus") << true;
        QTest::newRow("no session bus") << false;
    }
    // The first copy is started without a link and stays running. The second gets a text that is
    // no link, and the error about it must appear in the output of the first, which shows that the
    // text was handed over.
    void laterStartHandsItsLinkToTheRunningCopy()
    {
        QFETCH(bool, withBus);
        // Only the row with the bus depends on it; the other one runs on every machine.
        if (withBus && !m_bus->isRunning())
            QSKIP(qPrintable(m_bus->skipReason()));
        const QString app = TestBuild::path(WENDELBROOK_APP_PATH);
        QProcess running;
        running.setProcessEnvironment(appEnvironment(withBus));
        // One stream for both channels lets a single read see every message; the comparisons of
        // positions below depend on it.
        running.setProcessChannelMode(QProcess::MergedChannels);
        running.start(app, {QStringLiteral("--debug")});
        QVERIFY(running.waitForStarted(int(kWaitLimit.count())));
        QByteArray output;
        // The text may arrive in pieces, so each try adds to what was read before and searches the
        // whole. The later copy starts only after this, when the first has finished its launch.
        QTRY_VERIFY_WITH_TIMEOUT((output += running.readAll()).contains("Interval launch took"),
                                 int(kWaitLimit.count()));
        QVERIFY(output.contains("Debug mode enabled"));
        // A text that is missing has the position -1, so this fails too when the starting message
        // never came.
        QVERIFY(output.indexOf("Debug mode enabled") < output.indexOf("Wendelbrook starting..."));
        // A build without an endpoint decides so right after the debug flag.
        QVERIFY(output.indexOf("Debug mode enabled") < output.indexOf("Crash reports are off"));
        // The check above has already shown that the left text is there, so this compares two real
        // positions.
        QVERIFY(output.indexOf("Crash reports are off") < output.indexOf("Wendelbrook starting..."));

        QProcess later;
        later.setProcessEnvironment(appEnvironment(withBus));
        later.start(app, {QStringLiteral("not a link at all")});
        QVERIFY(later.waitForFinished(int(kWaitLimit.count())));
        QCOMPARE(later.exitStatus(), QProcess::NormalExit);
        // Handing the link over counts as success for the later copy, which ends by itself.
        QCOMPARE(later.exitCode(), 0);
        // Only the first copy's output is read here, so the error cannot be the later copy's own.
        QTRY_VERIFY_WITH_TIMEOUT((output += running.readAll()).contains("Invalid URL event"), int(kWaitLimit.count()));
        QCOMPARE(running.state(), QProcess::Running);

        // A session logout ends the application in an orderly way.
        ::kill(pid_t(running.processId()), SIGTERM);
        QVERIFY(running.waitForFinished(int(kWaitLimit.count())));
        // QProcess reports a program killed by an unhandled signal as crashed; a normal exit with
        // code 0 means that the application handled SIGTERM and left its event loop.
        QCOMPARE(running.exitStatus(), QProcess::NormalExit);
        QCOMPARE(running.exitCode(), 0);
    }

    // The program's folder inside the runtime folder belongs to someone else here. The start must
    // end with code 1 and name the folder, before the launch itself begins.
    void foreignRuntimeFolderStopsTheStart()
    {
        QTemporaryDir runtime;
        const QString folder = runtime.filePath(QStringLiteral("wendelbrook"));
        QVERIFY(QDir().mkdir(folder));
        // The parent folder stays the user's own. As the test runs with root's rights when it gets
        // past this line, the folder could still be opened: the refusal must come from its owner,
        // not from a failed access.
        if (::chown(QFile::encodeName(folder).constData(), 65534, 65534) != 0)
            QSKIP("Giving a folder to another user needs root");
        QProcess start;
        start.setProcessEnvironment(appEnvironment(false, runtime.path()));
        start.start(TestBuild::path(WENDELBROOK_APP_PATH), QStringList());
        QVERIFY(start.waitForFinished(int(kWaitLimit.count())));
        QCOMPARE(start.exitStatus(), QProcess::NormalExit);
        QCOMPARE(start.exitCode(), 1);
        const QByteArray errors = start.readAllStandardError();
        QVERIFY2(errors.contains("wendelbrook: The folder " + QFile::encodeName(folder) + " belongs to another user"),
                 errors.constData());
        QVERIFY(!errors.contains("Wendelbrook starting..."));
    }

    // The queue an earlier version kept among the settings is taken over, delivered, and
    // leaves the settings.
    void launchDeliversWhatTheOutboxKeptFromTheLastRun()
    {
        const QString key = FileOutboxStorage::kLegacyKey;
        const QUuid pomo = QUuid::createUuid();
        // Must be in the settings before the delegate launches, since the launch is what takes the
        // old queue over.
        UserDefaults::standard().set(key,
                                     StoredOutbox::encode({SessionOutbox::Start{pomo, QDateTime::currentDateTimeUtc(),
                                                                                1500, QStringLiteral("Write")}}));

        AccountServicesFixture account;
        // All replies are scripted before the connection exists, so the join and the delivery that
        // follows it find their answers ready.
        account.realtime.setReply(QStringLiteral("phx_join"), PhoenixTestServer::Reply::ok({{"user_id", 42}}),
                                  QStringLiteral("lobby:general"));
        account.realtime.setReply(QStringLiteral("start_pomo"), PhoenixTestServer::Reply::ok());
        AppDelegate delegate;
        delegate.setAccountServices(account.services());
        delegate.applicationDidFinishLaunching();

        QVERIFY(delegate.pomoManager());
        SessionOutbox &outbox = delegate.pomoManager()->outbox();
        QCOMPARE(outbox.capacity(), 500);
        QCOMPARE(outbox.retryDelay(), std::chrono::milliseconds(60'000));
        // The entry has been taken over but waits, because nothing is connected yet.
        QCOMPARE(outbox.pending().size(), 1);
        // The outbox, the privacy model and the video session.
        QCOMPARE(account.connections->phoenixClient()->sessionObserverCount(), std::size_t(3));

        // Once the lobby is joined, the stored start goes out and leaves the store.
        awaitBlocking(account.connections->connect(QStringLiteral("token")));
        const auto frame = account.realtime.waitForFrame(QStringLiteral("start_pomo"));
        // Checked before the frame is read, as there is none to read if the wait ran out.
        QVERIFY(frame);
        // The same id shows that this is the start stored above and not a new one.
        QCOMPARE(QString::fromStdString(frame->payload.at("client_id").get<std::string>()),
                 pomo.toString(QUuid::WithoutBraces));
        // The frame's arrival at the server is not the end: the entry leaves the queue once the
        // reply is back, and the draining has to finish as well.
        QVERIFY(waitUntil([&] { return outbox.pending().isEmpty() && !outbox.isDraining(); }));
        // Runs what is still posted to this thread before the file is looked at.
        QCoreApplication::sendPostedEvents();
        // A second storage on the same path reads what is on disk, not what the delegate's outbox
        // holds in memory.
        FileOutboxStorage stored(FileOutboxStorage::pathBeside(UserDefaults::standard().filePath()));
        QCOMPARE(SessionOutbox::restore(stored.load()).size(), 0);
        QVERIFY(!UserDefaults::standard().contains(key));
        // Later tests use the same settings folder and must not find this queue.
        QVERIFY(stored.erase());
    }

    // The privacy the preferences and the friends list show comes from the lobby the
    // delegate's connection joins, and a change goes out on that same connection.
    void privacyModelFollowsTheLobbyOfTheConnection()
    {
        using Reply = PhoenixTestServer::Reply;
        const QString lobby = QStringLiteral("lobby:general");
        AccountServicesFixture account;
        account.realtime.setReply(QStringLiteral("phx_join"), Reply::ok({{"user_id", 42}}), lobby);
        // The entry "42" is the user named by the join reply, and its privacy is the user's own.
        // The number 7 in hidden_from becomes the text "7" in the model.
        account.realtime.setReply(QStringLiteral("sync"),
                                  Reply::ok({{"state",
                                              {{"42",
                                                {{"metas", PhoenixTestServer::Json::array({{{"phx_ref", "m1"}}})},
                                                 {"privacy", {{"appear_offline", false}, {"hidden_from", {7}}}}}}}}}));
        account.realtime.setReply(QStringLiteral("set_appear_offline"), Reply::ok({{"appear_offline", true}}));
        AppDelegate delegate;
        delegate.setAccountServices(account.services());
        delegate.applicationDidFinishLaunching();

        PresencePrivacyModel &model = PresencePrivacyModel::shared();
        // The model is shared by the process. Were a value already there, the wait below would end
        // at once and prove nothing about this connection.
        QVERIFY(!model.privacy());
        awaitBlocking(account.connections->connect(QStringLiteral("token")));
        QVERIFY(waitUntil([&] { return model.privacy().has_value(); }));
        QCOMPARE(*model.privacy(), (PresencePrivacy{false, {QStringLiteral("7")}}));

        QVERIFY(awaitBlocking(model.setAppearOffline(true)));
        const auto frame = account.realtime.frames(QStringLiteral("set_appear_offline"), lobby);
        // The awaited change has ended, so its frame has reached the server and needs no further
        // wait; exactly one was sent.
        QCOMPARE(frame.size(), 1);
        QCOMPARE(QString::fromStdString(frame[0].payload.dump()), QStringLiteral(R"({"enabled":true})"));
    }

    // Quitting (the menu's Quit or a termination signal ends the event loop) tells the
    // peers who watch the user's camera, on the delegate's connection, before the
    // application ends: "bye" to the linked peer and the camera announced off.
    void quitSaysGoodbyeToVideoPeers()
    {
        using Json = PhoenixTestServer::Json;
        using Reply = PhoenixTestServer::Reply;
        const QString lobby = QStringLiteral("lobby:general");
        // Used for both the user 1 and the peer 7: the same pomo id puts them into one session,
        // which makes 7 a member.
        const Json inSession = {{"phx_ref", "r"}, {"name", "Someone"}, {"pomo", {{"id", "pomo-1"}}}};
        AccountServicesFixture account;
        account.realtime.setReply(QStringLiteral("phx_join"),
                                  Reply::ok({{"user_id", 1}, {"video", {{"enabled", true}}}}), lobby);
        account.realtime.setReply(QStringLiteral("sync"),
                                  Reply::ok({{"state",
                                              {{"1", {{"metas", Json::array({inSession})}}},
                                               {"7", {{"metas", Json::array({inSession})}}}}}}));
        account.realtime.setReply(QStringLiteral("video_state"), Reply::ok(), lobby);
        account.realtime.setReply(QStringLiteral("video_signal"), Reply::ok(), lobby);
        AppDelegate delegate;
        delegate.setAccountServices(account.services());
        delegate.applicationDidFinishLaunching();
        awaitBlocking(account.connections->connect(QStringLiteral("token")));

        VideoSession &video = VideoSession::shared();
        // The camera is turned on only when video is available and the peer is known.
        QVERIFY(waitUntil([&] { return video.isAvailable() && video.members().contains(QStringLiteral("7")); }));
        video.turnCameraOn();
        QVERIFY(waitUntil([&] { return video.isCameraOn(); }));
        account.realtime.push(lobby, QStringLiteral("video_state"), {{"user_id", 7}, {"on", true}});
        // This first signal is the offer to the peer. Waiting for it makes sure that there is a
        // link to say goodbye to; quitting earlier could leave no "bye" to send.
        QVERIFY(account.realtime.waitForFrame(QStringLiteral("video_signal")));

        // The frames are read right after this call with no wait, so it may return only once the
        // goodbyes have gone out.
        delegate.applicationWillTerminate();
        QStringList kinds;
        for (const auto &frame : account.realtime.frames(QStringLiteral("video_signal"), lobby))
            kinds << QString::fromStdString(frame.payload.at("kind").get<std::string>());
        // Exactly one offer and one bye in this order: nothing is repeated, and nothing follows
        // the goodbye.
        QCOMPARE(kinds, QStringList({"offer", "bye"}));
        const auto states = account.realtime.frames(QStringLiteral("video_state"), lobby);
        // Guards last(), which must not be called on an empty list.
        QVERIFY(!states.isEmpty());
        // Turning the camera on and off can each announce a state; the last one is what the peers
        // are left with.
        QCOMPARE(QString::fromStdString(states.last().payload.dump()),
                 QStringLiteral(R"({"on":false,"public":false})"));
        QVERIFY(!video.isCameraOn());
    }
};

// Qt Test runs the slots in the order of their declaration within this one process, so the
// standard settings and the shared models carry over from one test to the next.
QTEST_MAIN(TestAppDelegate)
#include "tst_AppDelegate.moc"
