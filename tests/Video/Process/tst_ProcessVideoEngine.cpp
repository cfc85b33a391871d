// The camera and the peer links run by the video program, as the application uses them:
// two engines, each with a program of its own on the stand-in camera, see each other over
// the loopback interface, in frames of the size the views draw; a program killed mid-call
// ends its links and fails what waited on it, and a camera that ran starts again in another,
// or is reported lost when it cannot; a program of another build is refused, one that does
// not read what it is sent is ended; a program is let go once video ends, and the
// application never loads the media framework itself.

#include "Video/Process/ProcessVideoEngine.h"
#include "Video/Process/Host/VideoProcessProtocol.h"
#include "Video/Process/VideoFramePacer.h"
#include "Video/VideoCameraError.h"
#include "Video/VideoFrameSink.h"

#include "Video/WebRTC/TestCameras.h"
#include "support/AwaitBlocking.h"
#include "support/LogCapture.h"
#include "support/ChannelPrograms.h"
#include "support/MappedFiles.h"
#include "support/ProcessTable.h"
#include "support/TestBuild.h"
#include "support/VideoLinkEnd.h"
#include "support/VideoRelay.h"
#include "support/WaitUntil.h"

#include <QCborMap>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

using namespace std::chrono_literals;

namespace {

// Generous: a sanitized program on a busy two-core machine starts the media framework slowly.
constexpr auto kWait = 30s;

VideoProcessClient::Options programOptions(std::chrono::milliseconds linger = 0ms)
{
    VideoProcessClient::Options options;
    options.program = TestBuild::path(WENDELBROOK_VIDEO_PROGRAM_PATH);
    options.arguments = {QStringLiteral("--loopback-only")};
    options.linger = linger;
    // A sanitized program checks its whole heap for leaks as it ends, which on a busy
    // machine takes longer than the application's few seconds; it starts the media framework
    // as slowly.
    options.endWait = kWait;
    options.helloWait = kWait;
    options.answerWait = kWait;
    return options;
}

// A sink and what reached it.
struct Screen {
    VideoFrameSink sink;
    int frames = 0;
    QSize size;

    Screen()
    {
        QObject::connect(&sink, &VideoFrameSink::frameChanged, &sink, [this](const QImage &frame) {
            ++frames;
            size = frame.size();
        });
    }
};

// One member: an engine with a program of its own, its link to the other member
// (VideoLinkEnd: the peer's video in `sink`) and its own camera's preview.
struct Member : VideoLinkEnd {
    explicit Member(VideoProcessClient::Options options = programOptions())
        : VideoLinkEnd(engine)
        , engine(std::move(options))
    {
        engine.onCameraLost([this](const std::exception_ptr &why) {
            try {
                std::rethrow_exception(why);
            } catch (const VideoCameraError &error) {
                lost = error;
            } catch (...) {
            }
            ++losses;
            endedWhenLost = ended;
        });
    }

    ProcessVideoEngine engine;
    Screen preview;
    // What the engine reported of a camera lost for good, and how many links had ended then.
    std::optional<VideoCameraError> lost;
    int losses = 0;
    int endedWhenLost = -1;

    void leave()
    {
        dropLink();
        engine.cameraTrack()->detach(&preview.sink);
        engine.stopCamera();
    }

    QPointer<QProcess> program() const { return engine.client()->process(); }
};

// Watches a program to its end: how it ended, and whether the process is gone.
struct Ending {
    explicit Ending(QProcess *process)
        : pid(process->processId())
    {
        QObject::connect(process, &QProcess::finished, &context, [this](int code, QProcess::ExitStatus status) {
            exitCode = code;
            crashed = status == QProcess::CrashExit;
            done = true;
        });
    }

    QObject context;
    qint64 pid;
    bool done = false;
    bool crashed = false;
    int exitCode = -1;
};

// A member as the application runs one: a video session on an engine with a program of its
// own, talking to the others through the relay.
struct CallSide {
    CallSide(VideoRelay::Relay &relay, const QString &id)
        : id(id)
        , socket(relay, id)
        , session(defaults, [engine = engine] { return engine; })
    {
        session.socketProvider = [this]() -> PhoenixSocketProtocol * { return &socket; };
        relay.sessions[id] = &session;
    }

    void enter(const QString &other)
    {
        LobbyPresence lobby;
        lobby.currentUserId = id;
        lobby.users = UserList({VideoRelay::person(id), VideoRelay::person(other)});
        session.lobbyDidUpdate(lobby);
        session.videoChannelDidJoin(VideoConfig{});
    }

    // The peer's video of the one tile, in a sink; false while there is no tile.
    bool shows(Screen &screen)
    {
        if (session.tiles().size() != 1 || !session.tiles().front().track)
            return false;
        if (shown != session.tiles().front().track) {
            if (shown)
                shown->detach(&screen.sink);
            shown = session.tiles().front().track;
            shown->attach(&screen.sink);
        }
        return true;
    }

    QString id;
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.ini"))};
    std::shared_ptr<ProcessVideoEngine> engine = std::make_shared<ProcessVideoEngine>(programOptions());
    VideoRelay::RelaySocket socket;
    VideoSession session;
    std::shared_ptr<VideoTrackHandle> shown;
};

qsizetype descriptorsOf(qint64 pid)
{
    return QDir(QStringLiteral("/proc/%1/fd").arg(pid))
        .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
        .size();
}

VideoCameraError::Code startFailure(ProcessVideoEngine &engine, std::optional<AppError> *underlying = nullptr)
{
    try {
        awaitBlocking(engine.startCamera(), kWait);
    } catch (const VideoCameraError &error) {
        if (underlying)
            *underlying = error.underlying();
        return error.cameraCode();
    }
    return VideoCameraError::Code(0);
}

// Starts the camera; once the start has ended, `code` says how (0: it runs) and `underlying`
// what a failure wrapped.
QCoro::Task<> startInto(ProcessVideoEngine &engine, std::optional<VideoCameraError::Code> &code,
                        std::optional<AppError> &underlying)
{
    try {
        co_await engine.startCamera();
        code = VideoCameraError::Code(0);
    } catch (const VideoCameraError &error) {
        code = error.cameraCode();
        underlying = error.underlying();
    }
}

// Asks `link` for an offer; once that failed, `lossesThen` is what `losses` counted then.
QCoro::Task<> offerInto(VideoPeerLink &link, const int &losses, std::optional<int> &lossesThen)
{
    try {
        const auto offer = co_await link.createOffer();
        Q_UNUSED(offer);
    } catch (const VideoCameraError &) {
        lossesThen = losses;
    }
}

} // namespace

class tst_ProcessVideoEngine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestCameras::useOnlyThem(); }

    void init() { TestCameras::listTheDefault(); }

    // The figures the application runs its program with (main() names the program).
    void theApplicationsFigures()
    {
        const VideoProcessClient::Options options{};
        QVERIFY(options.program.isEmpty());
        QVERIFY(options.arguments.isEmpty());
        QCOMPARE(options.linger, 5s);
        QCOMPARE(options.build, PipeFraming::thisBuild());
        QCOMPARE(options.endWait, 5s);
        QCOMPARE(options.helloWait, 10s);
        QCOMPARE(options.answerWait, 12s);
        QCOMPARE(options.pingInterval, 2s);
        QCOMPARE(options.aliveWait, 5s);
        // A camera's start that hangs in the program ends it before the session gives up.
        QVERIFY(options.answerWait < VideoSession::kDefaultStartTimeout);
    }

    void twoMembersSeeEachOtherAndTheProgramsEndWithVideo()
    {
        Member offering;
        Member answering;
        offering.engine.cameraTrack()->attach(&offering.preview.sink);
        // Asking for the camera starts nothing.
        QVERIFY(awaitBlocking(offering.engine.requestAccess(), kWait));
        QVERIFY(!offering.program());
        awaitBlocking(offering.engine.startCamera(), kWait);
        awaitBlocking(answering.engine.startCamera(), kWait);
        QVERIFY(waitUntil([&] { return offering.preview.frames >= 3; }, kWait));
        QCOMPARE(offering.preview.size, QSize(320, 240));

        // The offering side's view of the peer draws at a tile's size; the answering side's
        // has not said, and gets the frames as they come.
        offering.sink.setSize(QSize(160, 120));
        negotiate(offering, answering, kWait);
        QVERIFY(waitUntil([&] { return offering.frames >= 3 && answering.frames >= 3; }, kWait));
        QCOMPARE(answering.frameSize, QSize(320, 240));
        QCOMPARE(offering.frameSize, QSize(160, 120));

        // Everything of the media framework stayed in the programs.
        QVERIFY(!MappedFiles::holds("libgstreamer-1.0"));
        QVERIFY(!MappedFiles::holds("libnice"));

        const QPointer<QProcess> offeringProgram = offering.program();
        const QPointer<QProcess> answeringProgram = answering.program();
        QVERIFY(offeringProgram && answeringProgram);
        Ending offeringEnd(offeringProgram);
        Ending answeringEnd(answeringProgram);
        offering.leave();
        // One member still in video keeps its program.
        QVERIFY(waitUntil([&] { return offeringEnd.done; }, kWait));
        QVERIFY(!answeringEnd.done);
        QVERIFY(answering.program());
        answering.leave();
        QVERIFY(waitUntil([&] { return answeringEnd.done; }, kWait));
        // Ended on their own, cleanly (in the sanitized build: with nothing leaked).
        QVERIFY(!offeringEnd.crashed && !answeringEnd.crashed);
        QCOMPARE(offeringEnd.exitCode, 0);
        QCOMPARE(answeringEnd.exitCode, 0);
        QVERIFY(!offering.program() && !answering.program());
        QCOMPARE(offering.ended + answering.ended, 0);
    }

    // The camera's own 320 x 240 frames, scaled down in the program to cover what the view
    // draws, and larger again once the view grows.
    void framesArriveAtTheSizeTheViewsDraw()
    {
        Member member;
        member.preview.sink.setSize(QSize(64, 48));
        member.engine.cameraTrack()->attach(&member.preview.sink);
        awaitBlocking(member.engine.startCamera(), kWait);
        QVERIFY(waitUntil([&] { return member.preview.frames >= 1; }, kWait));
        QCOMPARE(member.preview.size, QSize(64, 48));
        // Wider than the picture: its width decides, the height follows.
        member.preview.sink.setSize(QSize(200, 100));
        QVERIFY(waitUntil([&] { return member.preview.size == QSize(200, 150); }, kWait));
        // Larger than the picture: as it comes.
        member.preview.sink.setSize(QSize(640, 480));
        QVERIFY(waitUntil([&] { return member.preview.size == QSize(320, 240); }, kWait));
        member.leave();
    }

    // A program's frames that came faster than the views repaint are not each shown: of a
    // burst the first may go at once (nothing else is shown that it could wait for), then only
    // the newest reaches the view, once, and the program is told it was taken. They are read
    // off this thread.
    void framesFasterThanTheTickShowOnlyTheNewest()
    {
        using VideoProcessProtocol::key;
        QTemporaryDir folder;
        const PipeFraming framing = VideoProcessProtocol::framing();
        QByteArray said = framing.hello();
        for (int shade = 1; shade <= 5; ++shade) {
            const QCborMap frame{{key("track"), VideoProcessProtocol::kCameraTrack},
                                 {key("width"), 4},
                                 {key("height"), 4},
                                 {key("pixels"), QByteArray(4 * 4 * 4, char(shade * 40))}};
            said += framing.frame(VideoProcessProtocol::encode(VideoProcessProtocol::kFrame, frame));
        }
        VideoProcessClient::Options options = programOptions(10s);
        options.program = standInProgram(folder.path(), said);
        options.arguments.clear();
        Member member(options);
        QColor shown;
        QObject::connect(&member.preview.sink, &VideoFrameSink::frameChanged, &member.preview.sink,
                         [&shown](const QImage &frame) { shown = frame.pixelColor(0, 0); });
        member.engine.cameraTrack()->attach(&member.preview.sink);
        member.makeLink();
        QVERIFY(member.program());
        // Frames are read and decoded on the channel's reading thread: none of them takes a
        // turn of this thread as it comes.
        const QPointer<PipeChannel> channel = member.program()->findChild<PipeChannel *>();
        QVERIFY(channel);
        int framesHere = 0;
        QObject::connect(channel, &PipeChannel::received, channel, [&framesHere](const QByteArray &body) {
            const std::optional<QCborMap> message = VideoProcessProtocol::decode(body);
            framesHere +=
                message && VideoProcessProtocol::kind(*message) == QLatin1String(VideoProcessProtocol::kFrame);
        });
        QVERIFY(waitUntil([&] { return shown == QColor(200, 200, 200); }, kWait));
        // No later show brings another of the burst.
        QTest::qWait(int(VideoFramePacer::kTick.count()) * VideoFramePacer::kOwnTicks * 2);
        QVERIFY2(member.preview.frames <= 2, qPrintable(QString::number(member.preview.frames)));
        QCOMPARE(shown, QColor(200, 200, 200));
        QCOMPARE(framesHere, 0);
    }

    // The user's own preview is a small picture: the program is asked for its frames at a
    // lower rate than for the peers', whose faces fill the tiles.
    void theOwnPreviewRunsSlowerThanThePeers()
    {
        Member offering;
        Member answering;
        QElapsedTimer clock;
        clock.start();
        std::vector<qint64> own, peers;
        QObject::connect(&offering.preview.sink, &VideoFrameSink::frameChanged, &offering.preview.sink,
                         [&] { own.push_back(clock.elapsed()); });
        QObject::connect(&offering.sink, &VideoFrameSink::frameChanged, &offering.sink,
                         [&] { peers.push_back(clock.elapsed()); });
        offering.engine.cameraTrack()->attach(&offering.preview.sink);
        awaitBlocking(offering.engine.startCamera(), kWait);
        awaitBlocking(answering.engine.startCamera(), kWait);
        negotiate(offering, answering, kWait);
        QVERIFY(waitUntil([&] { return peers.size() >= 1 && own.size() >= 1; }, kWait));
        own.clear();
        peers.clear();
        QVERIFY(waitUntil([&] { return peers.size() >= 16; }, kWait));
        // A slow machine only spaces them further.
        const qint64 least = (VideoFramePacer::kOwnTicks - 1) * VideoFramePacer::kTick.count();
        for (std::size_t at = 1; at < own.size(); ++at)
            QVERIFY2(own[at] - own[at - 1] >= least,
                     qPrintable(QStringLiteral("own frames %1 ms apart").arg(own[at] - own[at - 1])));
        QVERIFY2(own.size() < peers.size(),
                 qPrintable(QStringLiteral("%1 own frames against %2 of the peer").arg(own.size()).arg(peers.size())));
        offering.leave();
        answering.leave();
    }

    // A program that says it is another build is refused and ended, and the start fails as
    // it does when a program ends.
    void aProgramOfAnotherBuildIsRefused()
    {
        LogCapture log;
        QTemporaryDir folder;
        VideoProcessClient::Options options = programOptions(10s);
        options.program = standInProgram(folder.path(), VideoProcessProtocol::framing("0.9.0+1").hello());
        options.arguments.clear();
        Member member(options);
        std::optional<AppError> underlying;
        QCOMPARE(startFailure(member.engine, &underlying), VideoCameraError::Code::StartFailed);
        QVERIFY(underlying);
        QCOMPARE(underlying->code(), VideoProcessProtocol::kProgramEnded);
        QVERIFY(!member.program());
        QVERIFY(log.texts(QStringLiteral("video"), Logger::LogLevel::Error)
                    .contains(QStringLiteral("The video program cannot be talked to: it is another build, 0.9.0+1 "
                                             "(this is %1); ending it")
                                  .arg(QString::fromUtf8(PipeFraming::thisBuild()))));
    }

    // A program that does not greet or does not answer the start in time is ended, the
    // start fails as with a program that did not start, and the log names the program and
    // what it did not do; the next start runs a new program, which works.
    void aProgramThatDoesNotAnswerIsEndedAndTheNextStartRunsAnother_data()
    {
        const PipeFraming framing = VideoProcessProtocol::framing();
        QTest::addColumn<QByteArray>("said");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QString>("didNot");
        QTest::newRow("no hello") << QByteArray() << false << QStringLiteral("say hello within 1 s");
        QTest::newRow("a hello, no answer")
            << framing.hello() << false << QStringLiteral("answer \"start\" within 2 s");
        const QByteArray answer = framing.frame(
            VideoProcessProtocol::encode(VideoProcessProtocol::kReply, QCborMap{{VideoProcessProtocol::key("id"), 1}}));
        QTest::newRow("a hello and half an answer") << framing.hello() + answer.left(answer.size() / 2) << false
                                                    << QStringLiteral("answer \"start\" within 2 s");
        // The real program, stopped as a hung driver stops it, before it could greet.
        QTest::newRow("the program stopped") << QByteArray() << true << QStringLiteral("say hello within 1 s");
    }

    void aProgramThatDoesNotAnswerIsEndedAndTheNextStartRunsAnother()
    {
        QFETCH(QByteArray, said);
        QFETCH(bool, stopped);
        QFETCH(QString, didNot);
        LogCapture log;
        QTemporaryDir folder;
        const QString installed = folder.filePath(QStringLiteral("wendelbrook-video"));
        QVERIFY(placeProgram(stopped ? TestBuild::path(WENDELBROOK_VIDEO_PROGRAM_PATH)
                                     : standInProgram(folder.path(), said),
                             installed));
        VideoProcessClient::Options options = programOptions(10s);
        options.program = installed;
        options.helloWait = 1s;
        options.answerWait = 2s;
        Member member(options);

        std::optional<AppError> underlying;
        std::optional<VideoCameraError::Code> code;
        QCoro::Task<> starting = startInto(member.engine, code, underlying);
        QVERIFY(member.program());
        QVERIFY(member.program()->waitForStarted(int(std::chrono::milliseconds(kWait).count())));
        const qint64 first = member.program()->processId();
        const KilledAtTheEnd leftover{first};
        if (stopped)
            QCOMPARE(::kill(pid_t(first), SIGSTOP), 0);
        QVERIFY(waitUntil([&] { return code.has_value(); }, kWait));
        QCOMPARE(*code, VideoCameraError::Code::StartFailed);
        QVERIFY(underlying);
        QCOMPARE(underlying->code(), VideoProcessProtocol::kProgramEnded);
        QVERIFY2(log.texts(QStringLiteral("video"), Logger::LogLevel::Error)
                     .contains(
                         QStringLiteral("The video program cannot be talked to: it did not %1; ending it").arg(didNot)),
                 qPrintable(log.texts(QStringLiteral("video"), Logger::LogLevel::Error).join(u'\n')));
        // Terminated, and killed when stopped.
        QVERIFY(waitUntil([&] { return !ProcessTable::isRunning(first); }, kWait));

        // A program that works, put in its place, answers the next start (the client's second
        // call) at once.
        const PipeFraming framing = VideoProcessProtocol::framing();
        QVERIFY(placeProgram(
            standInProgram(folder.path(),
                           framing.hello()
                               + framing.frame(VideoProcessProtocol::encode(
                                   VideoProcessProtocol::kReply, QCborMap{{VideoProcessProtocol::key("id"), 2}})),
                           QStringLiteral("working")),
            installed));
        awaitBlocking(member.engine.startCamera(), kWait);
        QVERIFY(member.program());
        QVERIFY(member.program()->processId() != first);
        member.engine.stopCamera();
    }

    // The real program, started by an application of another build: it ends on its own
    // and says why.
    void theProgramRefusesAnApplicationOfAnotherBuild()
    {
        const ProgramEnd end = runToItsEnd(
            TestBuild::path(WENDELBROOK_VIDEO_PROGRAM_PATH), VideoProcessProtocol::framing("0.9.0+1"),
            VideoProcessProtocol::encode(VideoProcessProtocol::kStart, QCborMap{{VideoProcessProtocol::key("id"), 1}}),
            kWait);
        QVERIFY(end.ended);
        QCOMPARE(end.status, QProcess::NormalExit);
        QVERIFY2(end.log.contains(QStringLiteral("The application cannot be talked to: it is another build, 0.9.0+1")),
                 qPrintable(end.log));
    }

    void aProgramKilledMidCallEndsItsLinksAndTheCameraComesBack()
    {
        Member offering;
        Member answering;
        offering.engine.cameraTrack()->attach(&offering.preview.sink);
        awaitBlocking(offering.engine.startCamera(), kWait);
        awaitBlocking(answering.engine.startCamera(), kWait);
        negotiate(offering, answering, kWait);
        QVERIFY(waitUntil([&] { return offering.frames >= 1 && offering.preview.frames >= 1; }, kWait));

        const std::shared_ptr<VideoTrackHandle> camera = offering.engine.cameraTrack();
        // The peer's track of the killed program, still held when the next program numbers
        // its own tracks from the start again.
        std::shared_ptr<VideoTrackHandle> oldRemote = std::exchange(offering.remote, nullptr);
        Ending killed(offering.program());
        QCOMPARE(::kill(pid_t(killed.pid), SIGKILL), 0);
        QVERIFY(waitUntil([&] { return offering.ended == 1; }, kWait));
        QVERIFY(killed.crashed);

        // The camera was on: a new program runs it, and the same track shows its frames.
        QVERIFY(waitUntil([&] { return offering.program() && offering.program()->processId() != killed.pid; }, kWait));
        QCOMPARE(offering.engine.cameraTrack().get(), camera.get());
        const int before = offering.preview.frames;
        QVERIFY(waitUntil([&] { return offering.preview.frames >= before + 3; }, kWait));
        // Calls on the ended link reach nothing.
        offering.link->sendCamera(false);
        offering.link->add(VideoCandidate{QStringLiteral("candidate:9"), QStringLiteral("0"), 0});
        QVERIFY_THROWS_EXCEPTION(VideoCameraError, awaitBlocking(offering.link->createOffer(), kWait));
        QCOMPARE(offering.ended, 1);

        // The two meet again; letting go of the old program's track leaves the new one's alone.
        oldRemote->detach(&offering.sink);
        offering.dropLink();
        answering.dropLink();
        negotiate(offering, answering, kWait);
        QVERIFY(waitUntil([&] { return offering.remote != nullptr; }, kWait));
        QVERIFY(offering.remote != oldRemote);
        oldRemote.reset();
        const int shown = offering.frames;
        QVERIFY(waitUntil([&] { return offering.frames >= shown + 3; }, kWait));

        // Killed again within the minute: the camera stays off and is reported lost, before
        // the link ends (its owner still says goodbye on it), and nothing keeps a program.
        QCOMPARE(offering.losses, 0);
        Ending again(offering.program());
        QCOMPARE(::kill(pid_t(again.pid), SIGKILL), 0);
        QVERIFY(waitUntil([&] { return offering.losses == 1 && offering.ended == 2; }, kWait));
        QCOMPARE(offering.endedWhenLost, 1);
        QVERIFY(offering.lost);
        QCOMPARE(offering.lost->cameraCode(), VideoCameraError::Code::StartFailed);
        QCOMPARE(offering.lost->underlying()->code(), VideoProcessProtocol::kProgramEnded);
        QVERIFY(again.done);
        QVERIFY(!offering.program());
        offering.leave();
        answering.leave();
        QCOMPARE(offering.losses, 1);
    }

    // The program that brings the camera back dies before the camera answered (a link was
    // opened in it meanwhile, as the owner offers again at once): the camera is lost as when
    // a running one dies again, and reported before that link ends, so that the owner still
    // says goodbye on it.
    void aProgramKilledWhileTheCameraComesBackReportsTheLossBeforeItsLinksEnd()
    {
        Member member;
        awaitBlocking(member.engine.startCamera(), kWait);
        member.makeLink();
        // The next program's camera never gives a frame: its start waits until the kill.
        TestCameras::list("Silent|appsrc is-live=true format=time caps=\"video/x-raw,format=YUY2,width=320,height=240,"
                          "framerate=30/1\"|video/x-raw,format=YUY2,width=320,height=240,framerate=30/1");
        Ending killed(member.program());
        QCOMPARE(::kill(pid_t(killed.pid), SIGKILL), 0);
        QVERIFY(waitUntil([&] { return member.ended == 1; }, kWait));
        QVERIFY(member.program());
        member.dropLink();
        member.makeLink();
        QVERIFY(member.program()->waitForStarted(int(std::chrono::milliseconds(kWait).count())));
        QVERIFY(member.program()->processId() != killed.pid);
        QCOMPARE(member.losses, 0);

        QCOMPARE(::kill(pid_t(member.program()->processId()), SIGKILL), 0);
        QVERIFY(waitUntil([&] { return member.losses == 1 && member.ended == 2; }, kWait));
        QCOMPARE(member.endedWhenLost, 1);
        QVERIFY(member.lost);
        QCOMPARE(member.lost->cameraCode(), VideoCameraError::Code::StartFailed);
        QCOMPARE(member.lost->underlying()->code(), VideoProcessProtocol::kProgramEnded);
        QVERIFY(waitUntil([&] { return !member.program(); }, kWait));
        member.link.reset();
        QCOMPARE(member.losses, 1);
    }

    // Killed again within the minute while a step of a link's negotiation waits on the
    // program: the loss is reported before that step fails (its owner drops a link whose
    // step failed, without a word) and before the link ends.
    void aProgramKilledAgainMidNegotiationReportsTheLossFirst()
    {
        Member member;
        member.engine.cameraTrack()->attach(&member.preview.sink);
        awaitBlocking(member.engine.startCamera(), kWait);
        Ending first(member.program());
        QCOMPARE(::kill(pid_t(first.pid), SIGKILL), 0);
        QVERIFY(waitUntil([&] { return member.program() && member.program()->processId() != first.pid; }, kWait));
        const int before = member.preview.frames;
        QVERIFY(waitUntil([&] { return member.preview.frames >= before + 3; }, kWait));

        member.makeLink();
        std::optional<int> lossesWhenFailed;
        QCoro::Task<> offering = offerInto(*member.link, member.losses, lossesWhenFailed);
        QCOMPARE(::kill(pid_t(member.program()->processId()), SIGKILL), 0);
        QVERIFY(waitUntil([&] { return lossesWhenFailed.has_value() && member.ended == 1; }, kWait));
        QCOMPARE(*lossesWhenFailed, 1);
        QCOMPARE(member.endedWhenLost, 0);
        member.leave();
        QCOMPARE(member.losses, 1);
    }

    // A program stopped while it has the camera or a link (as a hung driver stops it) stops
    // answering pings and is ended as dead: its links end, and a camera that ran comes back
    // in a new program once, and is lost when that one stops too.
    void aProgramThatStopsMidCallIsEndedAsDead_data()
    {
        QTest::addColumn<bool>("camera");
        QTest::newRow("with the camera") << true;
        QTest::newRow("with a link only") << false;
    }

    void aProgramThatStopsMidCallIsEndedAsDead()
    {
        QFETCH(bool, camera);
        LogCapture log;
        VideoProcessClient::Options options = programOptions(10s);
        options.pingInterval = 300ms;
        Member member(options);
        member.engine.cameraTrack()->attach(&member.preview.sink);
        if (camera)
            awaitBlocking(member.engine.startCamera(), kWait);
        member.makeLink();
        QVERIFY(member.program());
        const QPointer<PipeChannel> channel = member.program()->findChild<PipeChannel *>();
        QVERIFY(waitUntil([&] { return channel && channel->greeted(); }, kWait));
        if (camera)
            QVERIFY(waitUntil([&] { return member.preview.frames >= 3; }, kWait));

        const qint64 first = member.program()->processId();
        const KilledAtTheEnd leftover{first};
        QCOMPARE(::kill(pid_t(first), SIGSTOP), 0);
        QVERIFY(waitUntil([&] { return member.ended == 1; }, kWait));
        QVERIFY(log.texts(QStringLiteral("video"), Logger::LogLevel::Error)
                    .contains(
                        QStringLiteral("The video program cannot be talked to: it did not answer \"ping\" within 5 s; "
                                       "ending it")));
        QVERIFY(waitUntil([&] { return !ProcessTable::isRunning(first); }, kWait));
        if (!camera) {
            QVERIFY(!member.program());
            return;
        }

        QVERIFY(waitUntil([&] { return member.program() && member.program()->processId() != first; }, kWait));
        const int before = member.preview.frames;
        QVERIFY(waitUntil([&] { return member.preview.frames >= before + 3; }, kWait));
        QCOMPARE(member.losses, 0);
        const qint64 second = member.program()->processId();
        const KilledAtTheEnd secondLeftover{second};
        QCOMPARE(::kill(pid_t(second), SIGSTOP), 0);
        QVERIFY(waitUntil([&] { return member.losses == 1; }, kWait));
        QVERIFY(waitUntil([&] { return !ProcessTable::isRunning(second); }, kWait));
        QVERIFY(!member.program());
        member.leave();
    }

    // A member that sends offer after offer: each would make a link in the program, with its
    // threads, sockets and pipes, faster than closed ones go. The program stays small, the
    // member's offers are taken no faster than offers are made again after a lost link, and
    // once the flood ends the two see each other again.
    void aFloodOfAMembersOffersLeavesTheProgramSmallAndTheCallHeals()
    {
        VideoRelay::Relay relay;
        CallSide offering(relay, QStringLiteral("1"));
        CallSide answering(relay, QStringLiteral("2"));
        offering.enter(answering.id);
        answering.enter(offering.id);
        offering.session.turnCameraOn();
        QVERIFY(waitUntil([&] { return offering.session.isCameraOn(); }, kWait));
        answering.session.turnCameraOn();
        Screen offeringSees;
        Screen answeringSees;
        // On a loaded machine a first offer may go unanswered, and is made again once its
        // link falls silent.
        QVERIFY(waitUntil([&] { return offering.shows(offeringSees) && answering.shows(answeringSees); },
                          VideoSession::kInterruptionLimit + kWait));

        // The offer the member floods with, as its engine makes one.
        const std::shared_ptr<VideoPeerLink> spare = offering.engine->makeLink({}, VideoLinkEvents{});
        spare->addVideoTransceiver();
        const VideoDescription offer = awaitBlocking(spare->createOffer(), kWait);
        spare->close();
        VideoIncomingSignal flood{offering.id, VideoSignalKind::Offer, offer.payload()};

        const QPointer<QProcess> program = answering.engine->client()->process();
        QVERIFY(program);
        const qint64 pid = program->processId();
        qsizetype most = 0;
        QTimer sample;
        QObject::connect(&sample, &QTimer::timeout, [&] { most = std::max(most, descriptorsOf(pid)); });
        sample.start(10);
        // Two thousand offers in a few seconds, each on a turn of its own as the socket
        // hands them on.
        int sent = 0;
        QTimer flooding;
        QObject::connect(&flooding, &QTimer::timeout, [&] {
            if (sent++ < 2000)
                answering.session.videoSignalDidArrive(flood);
        });
        flooding.start(1);
        QVERIFY(waitUntil([&] { return sent >= 2000; }, kWait));
        flooding.stop();
        QVERIFY(program && program->processId() == pid);

        // Healed: each sees the other's video again. The last offer taken was of a link the
        // member had closed, which only its silence ends (VideoSession::kInterruptionLimit),
        // before the member offers again.
        const int offeringBefore = offeringSees.frames;
        const int answeringBefore = answeringSees.frames;
        QVERIFY(waitUntil(
            [&] {
                return offering.shows(offeringSees) && answering.shows(answeringSees)
                    && offeringSees.frames >= offeringBefore + 3 && answeringSees.frames >= answeringBefore + 3;
            },
            VideoSession::kInterruptionLimit + kWait));
        QVERIFY(program && program->processId() == pid);
        sample.stop();
        QVERIFY2(most <= 64, qPrintable(QString::number(most)));

        offering.session.endParticipation();
        answering.session.endParticipation();
        // What the relay still carries reaches the sessions while they are there.
        relay.settle();
    }

    // A program whose application was killed, or ended in any way that closed nothing, ends
    // too, with its camera and links: here its parent is a shell killed mid-call, while its
    // channel stays open (held by this test), so only the parent's death tells it.
    void theProgramEndsWhenItsParentIsKilledMidCall()
    {
        namespace Protocol = VideoProcessProtocol;
        QProcess parent;
        parent.setProgram(QStringLiteral("/bin/sh"));
        parent.setArguments({QStringLiteral("-c"), QStringLiteral("\"$0\" --loopback-only; exit $?"),
                             TestBuild::path(WENDELBROOK_VIDEO_PROGRAM_PATH)});
        PipeChannel *channel = PipeChannel::start(Protocol::framing(), &parent);
        QVERIFY(channel);
        QSet<qint64> answered;
        connect(channel, &PipeChannel::received, channel, [&](const QByteArray &body) {
            if (const std::optional<QCborMap> message = Protocol::decode(body);
                message && Protocol::kind(*message) == QLatin1String(Protocol::kReply))
                answered.insert(Protocol::integer(*message, "id"));
        });
        channel->send(Protocol::encode(Protocol::kStart, QCborMap{{Protocol::key("id"), 1}}));
        QVERIFY(waitUntil([&] { return answered.contains(1); }, kWait));
        channel->send(Protocol::encode(Protocol::kLink, QCborMap{{Protocol::key("link"), 1}}));
        channel->send(Protocol::encode(Protocol::kTransceiver, QCborMap{{Protocol::key("link"), 1}}));
        channel->send(
            Protocol::encode(Protocol::kOffer, QCborMap{{Protocol::key("id"), 2}, {Protocol::key("link"), 1}}));
        QVERIFY(waitUntil([&] { return answered.contains(2); }, kWait));

        const std::vector<ProcessTable::Entry> children = ProcessTable::childrenOf(parent.processId());
        QCOMPARE(children.size(), std::size_t(1));
        const qint64 program = children.front().pid;
        QCOMPARE(::kill(pid_t(parent.processId()), SIGKILL), 0);
        QVERIFY(waitUntil([&] { return parent.state() == QProcess::NotRunning; }, kWait));
        // Within seconds even on a loaded machine; it ends in well under one.
        QVERIFY(waitUntil([&] { return !ProcessTable::isRunning(program); }, 10s));
    }

    // A camera that ran and finds no camera in the next program is lost; the program goes.
    void aCameraThatCannotComeBackIsReportedLost()
    {
        Member member;
        awaitBlocking(member.engine.startCamera(), kWait);
        TestCameras::list("");
        QCOMPARE(::kill(pid_t(member.program()->processId()), SIGKILL), 0);
        QVERIFY(waitUntil([&] { return member.losses == 1; }, kWait));
        QVERIFY(member.lost);
        QCOMPARE(member.lost->cameraCode(), VideoCameraError::Code::NoCamera);
        QVERIFY(waitUntil([&] { return !member.program(); }, kWait));

        // Turned on again once there is a camera, it runs.
        TestCameras::listTheDefault();
        awaitBlocking(member.engine.startCamera(), kWait);
        QVERIFY(member.program());
        member.engine.stopCamera();
        QCOMPARE(member.losses, 1);
    }

    void whatWaitsOnAProgramThatDiesFails()
    {
        Member member(programOptions(10s));
        std::optional<VideoCameraError::Code> code;
        std::optional<AppError> underlying;
        QCoro::Task<> starting = startInto(member.engine, code, underlying);
        QVERIFY(member.program());
        member.makeLink();
        QVERIFY(member.program()->waitForStarted(int(std::chrono::milliseconds(kWait).count())));
        QCOMPARE(::kill(pid_t(member.program()->processId()), SIGKILL), 0);

        QVERIFY(waitUntil([&] { return code.has_value() && member.ended == 1; }, kWait));
        QCOMPARE(*code, VideoCameraError::Code::StartFailed);
        QVERIFY(underlying);
        QCOMPARE(underlying->domain(), QString::fromLatin1(VideoProcessProtocol::kDomain));
        QCOMPARE(underlying->code(), VideoProcessProtocol::kProgramEnded);
        member.link.reset();
    }

    void withoutTheProgramThereIsNoVideoButNothingHangs()
    {
        VideoProcessClient::Options options = programOptions();
        options.program = QStringLiteral("/nonexistent/wendelbrook-video");
        Member member(options);
        QCOMPARE(startFailure(member.engine), VideoCameraError::Code::StartFailed);
        member.makeLink();
        QVERIFY(!member.link);

        options.program.clear();
        Member notInstalled(options);
        QCOMPARE(startFailure(notInstalled.engine), VideoCameraError::Code::StartFailed);
    }

    // A program that greets and then reads nothing is ended as broken once 2 MiB of what the
    // application said wait for it, far more than its longest messages (descriptions at their
    // bound), far less than the pictures the protocol allows; what waited on it fails.
    void aProgramThatDoesNotReadIsEndedOnceTwoMiBWait()
    {
        namespace Protocol = VideoProcessProtocol;
        constexpr qsizetype kBound = 2 * 1024 * 1024;
        LogCapture log;
        QTemporaryDir folder;
        VideoProcessClient::Options options = programOptions(10s);
        options.program = standInProgram(folder.path(), Protocol::framing().hello(), QStringLiteral("stand-in"),
                                         StandInReads::Nothing);
        options.arguments.clear();
        ProcessVideoEngine engine(options);
        VideoProcessClient &client = *engine.client();
        const QCborMap remote{
            {Protocol::key("link"), 1},
            {Protocol::key("description"),
             Protocol::description({VideoDescription::Kind::Offer, QString(VideoDescription::kMaxSdpLength, u'v')})}};
        const qsizetype framed = Protocol::encode(Protocol::kRemote, remote).size() + 4;

        const Completion<QCborMap> first = client.call(Protocol::kRemote, remote);
        QVERIFY(client.process());
        const qint64 pid = client.process()->processId();
        const KilledAtTheEnd leftover{pid};
        const QPointer<PipeChannel> channel = client.process()->findChild<PipeChannel *>();
        QVERIFY(channel);
        QCOMPARE(channel->unwrittenLimit(), kBound);
        // Several times the bound, should nothing stop it; nothing is read meanwhile.
        for (qsizetype sent = framed; channel->canSend() && sent < 4 * kBound; sent += framed)
            client.call(Protocol::kRemote, remote);
        QVERIFY(!channel->canSend());
        // Cut off by the message that took what waited past the bound.
        const QRegularExpressionMatch waiting =
            QRegularExpression(QStringLiteral("^it did not read what was sent to it \\((\\d+) bytes waiting\\)$"))
                .match(channel->faultText());
        QVERIFY2(waiting.hasMatch(), qPrintable(channel->faultText()));
        const qsizetype unread = waiting.captured(1).toLongLong();
        QVERIFY2(unread > kBound && unread <= kBound + framed, qPrintable(QString::number(unread)));

        try {
            awaitBlocking(first.wait(), kWait);
            QFAIL("answered");
        } catch (const AppError &error) {
            QCOMPARE(error.code(), Protocol::kProgramEnded);
        }
        QVERIFY(!client.process());
        QVERIFY2(log.texts(QStringLiteral("video"), Logger::LogLevel::Error)
                     .contains(QStringLiteral("The video program cannot be talked to: it did not read what was sent to "
                                              "it (%1 bytes waiting); ending it")
                                   .arg(unread)),
                 qPrintable(log.texts(QStringLiteral("video"), Logger::LogLevel::Error).join(u'\n')));
        QVERIFY(waitUntil([&] { return !ProcessTable::isRunning(pid); }, kWait));
    }

    void aProgramThatSaysWhatCannotBeReadIsEnded()
    {
        VideoProcessClient::Options options = programOptions(10s);
        options.program = QStringLiteral("/bin/sh");
        options.arguments = {QStringLiteral("-c"), QStringLiteral("printf '\\177\\377\\377\\377'; exec sleep 30")};
        Member member(options);
        QCOMPARE(startFailure(member.engine), VideoCameraError::Code::StartFailed);
        QVERIFY(!member.program());
    }

    // A frame whose pixels do not match its size is not dropped in silence: the program is
    // ended as one that says what cannot be read, and its links end with it.
    void aFrameThatDoesNotMatchItsSizeEndsTheProgram_data()
    {
        QTest::addColumn<qint64>("width");
        QTest::addColumn<qint64>("height");
        QTest::addColumn<qsizetype>("bytes");
        QTest::newRow("fewer pixels") << qint64(4) << qint64(4) << qsizetype(4 * 4 * 4 - 1);
        QTest::newRow("more pixels") << qint64(4) << qint64(4) << qsizetype(4 * 4 * 4 + 4);
        QTest::newRow("no width") << qint64(0) << qint64(4) << qsizetype(0);
        QTest::newRow("wider than any") << qint64(VideoProcessProtocol::kMaxFrameSide + 1) << qint64(1)
                                        << qsizetype((VideoProcessProtocol::kMaxFrameSide + 1) * 4);
    }

    void aFrameThatDoesNotMatchItsSizeEndsTheProgram()
    {
        QFETCH(qint64, width);
        QFETCH(qint64, height);
        QFETCH(qsizetype, bytes);
        using VideoProcessProtocol::key;
        LogCapture log;
        QTemporaryDir folder;
        const PipeFraming framing = VideoProcessProtocol::framing();
        const QCborMap frame{{key("track"), VideoProcessProtocol::kCameraTrack},
                             {key("width"), width},
                             {key("height"), height},
                             {key("pixels"), QByteArray(bytes, '\x40')}};
        VideoProcessClient::Options options = programOptions(10s);
        options.program = standInProgram(
            folder.path(),
            framing.hello() + framing.frame(VideoProcessProtocol::encode(VideoProcessProtocol::kFrame, frame)));
        options.arguments.clear();
        Member member(options);
        member.engine.cameraTrack()->attach(&member.preview.sink);
        member.makeLink();
        QVERIFY(member.program());
        const qint64 pid = member.program()->processId();
        QVERIFY(waitUntil([&] { return member.ended == 1; }, kWait));
        QVERIFY(!member.program());
        QCOMPARE(member.preview.frames, 0);
        QVERIFY2(
            log.texts(QStringLiteral("video"), Logger::LogLevel::Error)
                .contains(QStringLiteral("The video program cannot be talked to: it sent a frame that does not match "
                                         "its size; ending it")),
            qPrintable(log.texts(QStringLiteral("video"), Logger::LogLevel::Error).join(u'\n')));
        QVERIFY(waitUntil([&] { return !ProcessTable::isRunning(pid); }, kWait));
    }

    void droppingTheEngineMidCallResumesTheCaller()
    {
        auto engine = std::make_unique<ProcessVideoEngine>(programOptions(10s));
        std::shared_ptr<VideoPeerLink> link = engine->makeLink({}, VideoLinkEvents{});
        QVERIFY(link);
        QCoro::Task<VideoDescription> offer = link->createOffer();
        link.reset();
        engine.reset();
        QVERIFY_THROWS_EXCEPTION(VideoCameraError, awaitBlocking(std::move(offer), kWait));
    }

    void aBriefPauseKeepsTheProgram()
    {
        Member member(programOptions(10s));
        awaitBlocking(member.engine.startCamera(), kWait);
        const QPointer<QProcess> program = member.program();
        QVERIFY(program);
        member.engine.stopCamera();
        awaitBlocking(member.engine.startCamera(), kWait);
        QCOMPARE(member.program(), program);
        member.engine.stopCamera();
    }

    void aMachineWithoutACameraSaysSo()
    {
        TestCameras::list("");
        Member member;
        QCOMPARE(startFailure(member.engine), VideoCameraError::Code::NoCamera);
        // Nothing keeps the program once the start failed.
        QVERIFY(waitUntil([&] { return !member.program(); }, kWait));
    }
};

QTEST_GUILESS_MAIN(tst_ProcessVideoEngine)
#include "tst_ProcessVideoEngine.moc"
