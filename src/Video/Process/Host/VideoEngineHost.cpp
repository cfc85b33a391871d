/*
 * Runs a video engine in a process of its own for the application at the other end of a pipe. Each
 * incoming body goes through read() to received(), which calls the engine or a peer link; results
 * go back as replies carrying the request's id, and link events as messages of their own. Watched
 * tracks fill sinks here, and their frames are held briefly so that several can leave together,
 * with at most one per track unacknowledged. Every ending passes through finish(), which tears
 * down once and then emits finished().
 */
#include "Video/Process/Host/VideoEngineHost.h"

#include "Config/AppConfig.h"
#include "Logging/Logger.h"
#include "Logging/QtMessageRouter.h"
#include "Platform/ChildProgramEnd.h"
#include "Platform/Scheduling.h"
#include "Platform/Spawn.h"
#include "Platform/AppError.h"
#include "Video/Process/Host/VideoProcessProtocol.h"
#include "Video/VideoCameraError.h"
#include "Video/VideoFrameSink.h"

#include <QCoreApplication>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace Protocol = VideoProcessProtocol;

namespace {

constexpr const char *kVideoHostComponent = "video";

} // namespace

// A track the application watches: the sink the track fills here, and whether a frame is
// on its way to the application or one is waiting for it to take that.
struct VideoEngineHost::Watched {
    // Protocol::kCameraTrack for the own picture, otherwise a number given out by remember().
    qint64 id = 0;
    std::shared_ptr<VideoTrackHandle> track;
    std::unique_ptr<VideoFrameSink> sink;
    // Set when a frame is encoded for sending and cleared by the application's kTaken.
    bool inFlight = false;
    // A flag and not a queue: however many frames arrive during a flight, one send follows, with
    // the sink's newest.
    bool waiting = false;
    // Its frame waits for another to go with, since heldSince on the host's clock.
    bool held = false;
    qint64 heldSince = 0;
    // A peer's: when its last frame left, on the host's clock.
    qint64 lastSent = -1;
};

VideoEngineHost::VideoEngineHost(std::unique_ptr<VideoEngine> engine, int input, int output, QObject *parent)
    : QObject(parent)
    , m_engine(std::move(engine))
    , m_channel(Protocol::framing(), input, output)
{
    connect(&m_channel, &PipeChannel::received, this, &VideoEngineHost::read);
    connect(&m_channel, &PipeChannel::closed, this, &VideoEngineHost::closed);
    // Must run before any frame arrives, as heldSince and lastSent are readings of this clock.
    m_clock.start();
    m_hold.setSingleShot(true);
    // Qt's default coarse timer may be off by about five percent; a precise one keeps to the
    // milliseconds of the hold.
    m_hold.setTimerType(Qt::PreciseTimer);
    connect(&m_hold, &QTimer::timeout, this, &VideoEngineHost::sendHeld);
}

// A track is shared and may outlive this host, so it has to let go of the sink before the map
// destroys it. After finish() the map is empty and nothing is detached twice.
VideoEngineHost::~VideoEngineHost()
{
    for (auto &[id, watched] : m_watched)
        watched->track->detach(watched->sink.get());
}

// The descriptors are rearranged before the engine is made, so nothing it prints can land in the
// channel. The duplicate is asked for from 3 upward to stay clear of the standard three, and
// close-on-exec keeps the channel from programs started here.
int VideoEngineHost::main(int argc, char *argv[],
                          std::function<std::unique_ptr<VideoEngine>(bool loopbackOnly)> makeEngine)
{
    // The channel to the application is the standard output this process was started with;
    // anything else written there (the media framework's own lines) goes to standard error.
    const int output = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    ::fcntl(STDIN_FILENO, F_SETFD, FD_CLOEXEC);
    // An application gone mid-write is seen as a failed write, not a signal.
    ::signal(SIGPIPE, SIG_IGN);
    if (!ChildProgramEnd::watch("The video program did not end in time; leaving without tearing down\n"))
        return 0;

    QtMessageRouter::install();
    QCoreApplication app(argc, argv);
    AppConfig::applyIdentity();
    Logger::shared().configure(Logger::parseDebugFlag(app.arguments()));
    const bool loopbackOnly = app.arguments().contains(QStringLiteral("--loopback-only"));
    // Declared after app, so the host and its engine are destroyed while the application object
    // still exists.
    VideoEngineHost host(makeEngine(loopbackOnly), STDIN_FILENO, output);
    QObject::connect(&host, &VideoEngineHost::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    ChildProgramEnd::onEnd(&host, kVideoHostComponent, [&host] { host.finish(); });
    return QCoreApplication::exec();
}

void VideoEngineHost::tornDown()
{
    ChildProgramEnd::over();
}

void VideoEngineHost::read(const QByteArray &body)
{
    if (m_finished)
        return;
    const std::optional<QCborMap> message = Protocol::decode(body);
    // Without a readable message there is no id to answer, so the whole host ends instead of
    // skipping it.
    if (!message) {
        Logger::shared().error(kVideoHostComponent, "The application said what cannot be read; ending");
        finish();
        return;
    }
    received(*message);
}

void VideoEngineHost::closed(PipeFraming::Fault fault)
{
    // A close without a fault is the ordinary end and is not logged; both kinds finish.
    if (fault != PipeFraming::Fault::None)
        Logger::shared().error(
            kVideoHostComponent,
            {"The application cannot be talked to: ", pub(m_channel.framing().faultText()), "; ending"});
    finish();
}

// The application is done with video, or has gone: everything closes and the program ends.
void VideoEngineHost::finish()
{
    // Can be reached from an unreadable message, the channel's close and the process's end
    // handler; later calls do nothing.
    if (m_finished)
        return;
    // Set before anything is closed: what the links and pending calls report from here on reaches
    // send() and is dropped.
    m_finished = true;
    ChildProgramEnd::began();
    m_channel.stop();
    for (auto &[id, watched] : m_watched)
        watched->track->detach(watched->sink.get());
    // Destroys the sinks, which is why the tracks were detached first.
    m_watched.clear();
    m_tracks.clear();
    // Taken out first: a link may report its end from its close.
    for (auto &[id, link] : std::exchange(m_links, {}))
        link->close();
    m_engine->stopCamera();
    // After the turns that resume what the stop and the closes released: they still need
    // the engine, which goes with this host.
    const QPointer<VideoEngineHost> self(this);
    Scheduling::post([self] {
        Scheduling::post([self] {
            if (self)
                emit self->finished();
        });
    });
}

// Single messages leave through here, so this one check silences them after finish(); frames have
// their own in sendHeld().
void VideoEngineHost::send(const char *kind, QCborMap fields)
{
    if (!m_finished)
        m_channel.send(Protocol::encode(kind, std::move(fields)));
}

void VideoEngineHost::reply(qint64 id, QCborMap fields)
{
    fields[Protocol::key("id")] = id;
    send(Protocol::kReply, std::move(fields));
}

// Returns a shared pointer, so the link stays alive for the caller even if it leaves m_links
// meanwhile. An unknown number gives null.
std::shared_ptr<VideoPeerLink> VideoEngineHost::link(const QCborMap &message) const
{
    const auto found = m_links.find(Protocol::integer(message, "link"));
    return found == m_links.end() ? nullptr : found->second;
}

// Start, ping, offer, answer and remote carry an id and get a reply, also when the link is
// unknown. The other kinds get none, and those naming an unknown link or track are ignored, as is
// an unknown kind.
void VideoEngineHost::received(const QCborMap &message)
{
    const QString kind = Protocol::kind(message);
    const qint64 id = Protocol::integer(message, "id");
    const QPointer<VideoEngineHost> self(this);
    if (kind == QLatin1String(Protocol::kStart)) {
        spawn(QStringLiteral("video start"), answerDone(self, id, m_engine->startCamera()));
    } else if (kind == QLatin1String(Protocol::kPing)) {
        reply(id, {});
    } else if (kind == QLatin1String(Protocol::kStop)) {
        m_engine->stopCamera();
    } else if (kind == QLatin1String(Protocol::kLink)) {
        makeLink(message);
    } else if (kind == QLatin1String(Protocol::kOffer) || kind == QLatin1String(Protocol::kAnswer)) {
        const std::shared_ptr<VideoPeerLink> peer = link(message);
        if (!peer) {
            reply(id,
                  QCborMap{
                      {Protocol::key("error"), Protocol::error(std::make_exception_ptr(VideoCameraError::failed()))}});
            return;
        }
        spawn(QStringLiteral("video description"),
              answerDescription(self, id, peer, kind == QLatin1String(Protocol::kOffer)));
    } else if (kind == QLatin1String(Protocol::kRemote)) {
        const std::shared_ptr<VideoPeerLink> peer = link(message);
        const std::optional<VideoDescription> description =
            Protocol::readDescription(message.value(Protocol::key("description")));
        // A missing link and an unreadable description are answered with the same error.
        if (!peer || !description) {
            reply(id,
                  QCborMap{{Protocol::key("error"),
                            Protocol::error(std::make_exception_ptr(Protocol::failure(Protocol::kUnreadableAnswer)))}});
            return;
        }
        // The link is passed along just to keep it alive until setRemote is done, as a kClose may
        // drop it from the map meanwhile.
        spawn(QStringLiteral("video remote description"), answerDone(self, id, peer->setRemote(*description), peer));
    } else if (kind == QLatin1String(Protocol::kTransceiver)) {
        if (const auto peer = link(message))
            peer->addVideoTransceiver();
    } else if (kind == QLatin1String(Protocol::kAdopt)) {
        if (const auto peer = link(message))
            peer->adoptVideoTransceiver();
    } else if (kind == QLatin1String(Protocol::kAddCandidate)) {
        const std::optional<VideoCandidate> candidate =
            Protocol::readCandidate(message.value(Protocol::key("candidate")));
        if (const auto peer = link(message); peer && candidate)
            peer->add(*candidate);
    } else if (kind == QLatin1String(Protocol::kSend)) {
        if (const auto peer = link(message))
            peer->sendCamera(message.value(Protocol::key("on")).toBool());
    } else if (kind == QLatin1String(Protocol::kClose)) {
        const auto found = m_links.find(Protocol::integer(message, "link"));
        if (found == m_links.end())
            return;
        // Taken out of the map before the close: if closing reports the end at once, that handler
        // finds no entry and does not close it again.
        const std::shared_ptr<VideoPeerLink> closing = std::move(found->second);
        m_links.erase(found);
        closing->close();
    } else if (kind == QLatin1String(Protocol::kWatch)) {
        watch(Protocol::integer(message, "track"), message.value(Protocol::key("on")).toBool(),
              Protocol::watchedSize(message));
    } else if (kind == QLatin1String(Protocol::kTaken)) {
        const auto found = m_watched.find(Protocol::integer(message, "track"));
        if (found == m_watched.end())
            return;
        found->second->inFlight = false;
        // Clears the flag and sends in one step. If three frames came during the flight, only the
        // newest goes out now.
        if (std::exchange(found->second->waiting, false))
            sendFrame(*found->second);
    } else if (kind == QLatin1String(Protocol::kForget)) {
        const qint64 track = Protocol::integer(message, "track");
        // The watch ends first, so that the sink is detached while the track is surely there.
        watch(track, false, {});
        // The camera's track belongs to the engine and is not kept in m_tracks.
        if (track != Protocol::kCameraTrack)
            m_tracks.erase(track);
    }
}

// The application chooses the link's number; one that is not positive or is still in use is
// ignored. The events hold the host weakly, as a link kept by a running call can outlive it.
void VideoEngineHost::makeLink(const QCborMap &message)
{
    const qint64 id = Protocol::integer(message, "link");
    if (id <= 0 || m_links.contains(id))
        return;
    const QPointer<VideoEngineHost> self(this);
    VideoLinkEvents events{
        [self, id](const VideoCandidate &candidate) {
            if (self)
                self->send(Protocol::kCandidate,
                           QCborMap{{Protocol::key("link"), id},
                                    {Protocol::key("candidate"), Protocol::candidate(candidate)}});
        },
        [self, id](std::shared_ptr<VideoTrackHandle> track) {
            if (self)
                self->send(
                    Protocol::kTrack,
                    QCborMap{{Protocol::key("link"), id}, {Protocol::key("track"), self->remember(std::move(track))}});
        },
        [self, id] {
            if (!self)
                return;
            // Stopped here, whoever still holds it (a call that awaits it).
            if (const auto found = self->m_links.find(id); found != self->m_links.end()) {
                // Out of the map before close(), so an end reported from within finds nothing to
                // close; the local pointer keeps the link alive through the call.
                const std::shared_ptr<VideoPeerLink> ended = std::move(found->second);
                self->m_links.erase(found);
                ended->close();
            }
            self->send(Protocol::kEnded, QCborMap{{Protocol::key("link"), id}});
        },
        [self, id](bool interrupted) {
            if (self)
                self->send(Protocol::kInterrupted,
                           QCborMap{{Protocol::key("link"), id}, {Protocol::key("on"), interrupted}});
        },
    };
    std::shared_ptr<VideoPeerLink> made =
        m_engine->makeLink(Protocol::readIceServers(message.value(Protocol::key("ice"))), std::move(events));
    // An engine may return null, as NoCameraVideoEngine does; the application then hears that the
    // link ended, since this request has no reply.
    if (!made) {
        send(Protocol::kEnded, QCborMap{{Protocol::key("link"), id}});
        return;
    }
    m_links.emplace(id, std::move(made));
}

// Numbers go up and are not reused, so a late message about a forgotten track cannot hit a newer
// one. The track is kept until kForget or finish().
qint64 VideoEngineHost::remember(std::shared_ptr<VideoTrackHandle> track)
{
    const qint64 id = m_nextTrack++;
    m_tracks.emplace(id, std::move(track));
    return id;
}

void VideoEngineHost::watch(qint64 id, bool on, QSize size)
{
    if (!on) {
        const auto found = m_watched.find(id);
        if (found == m_watched.end())
            return;
        // The track must drop its pointer before the erase destroys the sink.
        found->second->track->detach(found->second->sink.get());
        m_watched.erase(found);
        return;
    }
    // Watching a track again only changes the wanted size; the sink and its flight state stay.
    if (const auto found = m_watched.find(id); found != m_watched.end()) {
        found->second->sink->setSize(size);
        return;
    }
    std::shared_ptr<VideoTrackHandle> track;
    if (id == Protocol::kCameraTrack) {
        track = m_engine->cameraTrack();
    } else if (const auto found = m_tracks.find(id); found != m_tracks.end()) {
        track = found->second;
    }
    // An unknown number or an engine without a camera track leaves nothing to watch.
    if (!track)
        return;
    auto watched = std::make_unique<Watched>();
    watched->id = id;
    watched->track = track;
    watched->sink = std::make_unique<VideoFrameSink>();
    watched->sink->setSize(size);
    // Looks the entry up by number at each frame instead of keeping a reference, since it may have
    // been erased by then.
    connect(watched->sink.get(), &VideoFrameSink::frameChanged, this, [this, id] {
        const auto found = m_watched.find(id);
        if (found == m_watched.end())
            return;
        if (found->second->inFlight)
            found->second->waiting = true;
        else
            sendFrame(*found->second);
    });
    track->attach(watched->sink.get());
    m_watched.emplace(id, std::move(watched));
}

// Marks the track's frame as held, then either waits for others or sends all held frames at once.
// Say peers 1 and 2 are both sending: the camera's frame is held, then peer 1's, as 2 is awaited;
// when peer 2's comes, 1 is already held, nobody is awaited, and all three leave together.
void VideoEngineHost::sendFrame(Watched &watched)
{
    const qint64 now = m_clock.elapsed();
    // A newer frame during the hold keeps the first one's time; otherwise a steady stream would
    // push the deadline away for good.
    if (!watched.held) {
        watched.held = true;
        watched.heldSince = now;
    }
    // A frame that can wait for another to go with does; the sink keeps the newest meanwhile.
    const bool own = watched.id == Protocol::kCameraTrack;
    // The own picture waits while any peer is sending, even one in flight; a peer's waits only for
    // other peers that could still deliver now.
    if (own ? peerSending() : otherPeerAwaited(watched.id)) {
        holdUntilDue();
        return;
    }
    sendHeld();
}

// A track in flight cannot send before its kTaken, and a held one is already part of the batch, so
// neither is worth waiting for.
bool VideoEngineHost::otherPeerAwaited(qint64 peer) const
{
    for (const auto &[id, watched] : m_watched) {
        if (id != peer && !watched->inFlight && !watched->held && sendingPeer(id, *watched))
            return true;
    }
    return false;
}

bool VideoEngineHost::sendingPeer(qint64 id, const Watched &watched) const
{
    // lastSent is -1 until a first frame has left, so a peer that has not sent yet, or has paused
    // for longer than kPeerSending, holds nobody up.
    return id != Protocol::kCameraTrack && watched.lastSent >= 0
        && m_clock.elapsed() - watched.lastSent <= kPeerSending.count();
}

// Sets the timer to the earliest deadline among the held frames. With the own picture held since
// 100 and a peer's since 90, that is the smaller of 100 + kOwnHold and 90 + kPeerHold.
void VideoEngineHost::holdUntilDue()
{
    qint64 due = -1;
    for (const auto &[id, watched] : m_watched) {
        if (!watched->held)
            continue;
        const qint64 at = watched->heldSince + (id == Protocol::kCameraTrack ? kOwnHold : kPeerHold).count();
        due = due < 0 ? at : std::min(due, at);
    }
    // A deadline already past gives 0 and fires on the next turn of the loop; starting again
    // replaces the earlier time.
    if (due >= 0)
        m_hold.start(int(std::max<qint64>(0, due - m_clock.elapsed())));
}

// Runs on the timer or straight from sendFrame(), and sends every held frame, including those not
// due yet.
void VideoEngineHost::sendHeld()
{
    // A direct call may come with the timer still running, which would then fire for frames
    // already gone.
    m_hold.stop();
    // The own picture's first (the map's order): the application has it when the peers' come.
    std::vector<QByteArray> frames;
    const qint64 now = m_clock.elapsed();
    for (auto &[id, watched] : m_watched) {
        if (!watched->held)
            continue;
        if (std::optional<QByteArray> frame = frameToSend(*watched)) {
            frames.push_back(std::move(*frame));
            // Counts only frames that really leave; this time is what sendingPeer() measures from.
            if (id != Protocol::kCameraTrack)
                watched->lastSent = now;
        }
    }
    if (!m_finished && !frames.empty())
        m_channel.sendAll(frames);
}

std::optional<QByteArray> VideoEngineHost::frameToSend(Watched &watched)
{
    // The hold ends even if the frame is refused below, but inFlight is set only for one that is
    // returned. Otherwise the track would wait for a kTaken that never comes.
    watched.held = false;
    const QImage &frame = watched.sink->frame();
    if (frame.isNull() || frame.width() > Protocol::kMaxFrameSide || frame.height() > Protocol::kMaxFrameSide)
        return std::nullopt;
    watched.inFlight = true;
    return Protocol::encodedFrame(watched.id, frame);
}

bool VideoEngineHost::peerSending() const
{
    return std::any_of(m_watched.begin(), m_watched.end(),
                       [this](const auto &watched) { return sendingPeer(watched.first, *watched.second); });
}

// Awaits the work and answers its id once, with no fields on success or an error if it threw. It
// is given the host as a weak pointer because the host may be gone when the work resumes; then
// there is no reply.
QCoro::Task<> VideoEngineHost::answerDone(QPointer<VideoEngineHost> self, qint64 id, QCoro::Task<> work,
                                          [[maybe_unused]] std::shared_ptr<VideoPeerLink> link)
{
    QCborMap fields;
    try {
        co_await std::move(work);
    } catch (...) {
        fields[Protocol::key("error")] = Protocol::error(std::current_exception());
    }
    if (self)
        self->reply(id, fields);
}

QCoro::Task<> VideoEngineHost::answerDescription(QPointer<VideoEngineHost> self, qint64 id,
                                                 std::shared_ptr<VideoPeerLink> link, bool offer)
{
    QCborMap fields;
    try {
        // Called inside the try, so an exception from the call itself becomes an error reply just
        // like one from the awaited task.
        QCoro::Task<VideoDescription> made = offer ? link->createOffer() : link->createAnswer();
        const VideoDescription description = co_await std::move(made);
        fields[Protocol::key("description")] = Protocol::description(description);
    } catch (...) {
        fields[Protocol::key("error")] = Protocol::error(std::current_exception());
    }
    if (self)
        self->reply(id, fields);
}
