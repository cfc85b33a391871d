#include "Video/Session/VideoSession.h"

#include "Logging/Logger.h"
#include "Models/LobbyPresence.h"
#include "Settings/UserDefaults.h"
#include "Services/WebSocketManager.h"
#include "Platform/Captured.h"
#include "Platform/Spawn.h"
#include "Video/VideoCameraError.h"

#include <QEventLoop>
#include <QPointer>
#include <QSet>

namespace {

const QString kVideoSessionComponent = QStringLiteral("video");

} // namespace

VideoSession::Peer::Peer(QUuid tag, std::shared_ptr<VideoPeerLink> link)
    : tag(tag)
    , link(std::move(link))
    , setup(Signposts::video(), QStringLiteral("call-setup"))
{
}

VideoSession::VideoSession(UserDefaults &defaults, VideoEngineFactory makeEngine, Scheduler scheduler,
                           ContinuousNow now, QObject *parent)
    : VideoMemberMarks(parent)
    , socketProvider([]() -> PhoenixSocketProtocol * { return &WebSocketManager::shared().phoenixSocket(); })
    , m_isPublic(defaults.boolValue(QString::fromLatin1(kPublicKey)))
    , m_defaults(defaults)
    , m_makeEngine(std::move(makeEngine))
    , m_scheduler(std::move(scheduler))
    , m_now(std::move(now))
{
}

VideoSession::~VideoSession()
{
    // A timer must not call into a session that is gone; tasks in flight notice by their
    // weak pointers.
    if (m_startTimer)
        std::exchange(m_startTimer, nullptr)();
    cancelReoffers();
    forgetOfferPaces();
    for (auto &[id, peer] : m_peers) {
        if (peer->interruption)
            std::exchange(peer->interruption, nullptr)();
        peer->endSetup();
        peer->link->close();
    }
    if (m_engine)
        m_engine->stopCamera();
}

VideoSession &VideoSession::shared()
{
    static auto *session = new VideoSession(UserDefaults::standard(), VideoEngines::defaultFactory());
    return *session;
}

std::optional<VideoMemberMark> VideoSession::mark(const QString &memberId) const
{
    const auto found = m_marks.constFind(memberId);
    if (found == m_marks.cend())
        return std::nullopt;
    return *found;
}

std::shared_ptr<VideoTrackHandle> VideoSession::cameraTrack() const
{
    return m_engine ? m_engine->cameraTrack() : nullptr;
}

std::shared_ptr<VideoEngine> VideoSession::engine()
{
    if (!m_engine) {
        m_engine = m_makeEngine();
        m_engine->onCameraLost([self = QPointer<VideoSession>(this)](const std::exception_ptr &error) {
            if (self)
                self->cameraLost(error);
        });
    }
    return m_engine;
}

// --- Membership

void VideoSession::lobbyDidUpdate(const LobbyPresence &lobby)
{
    m_currentUserId = lobby.currentUserId;
    const std::optional<User> own = lobby.currentUser();
    const std::optional<QString> key = own ? own->presence.sessionRootId() : std::nullopt;

    QMap<QString, QString> members;
    if (key) {
        for (const User &user : lobby.users) {
            if ((m_currentUserId && user.id == *m_currentUserId) || !user.presence.isOnline)
                continue;
            if (user.presence.sessionRootId() == key)
                members.insert(user.id, user.name);
        }
    }

    if (key != m_sessionKey) {
        const bool wasAvailable = isAvailable();
        // Announcements and consent belong to the session they were given in.
        m_peerStates.clear();
        m_peersOn.clear();
        m_outsiders.clear();
        endParticipation();
        m_sessionKey = key;
        m_members = std::move(members);
        if (wasAvailable != isAvailable())
            emit changed();
        refresh();
        return;
    }
    if (members == m_members)
        return;

    const bool idsChanged = members.keys() != m_members.keys();
    m_members = std::move(members);
    if (idsChanged) {
        leaveDeparted();
        // Members who just joined learn of the camera, and ready peers get their offers.
        if (m_isCameraOn)
            announceOn();
        const std::set<QString> announced = m_peersOn;
        for (const QString &id : announced)
            connect(id);
    }
    refresh();
}

void VideoSession::leaveDeparted()
{
    // Someone who left the session is gone for good as far as video goes: their client may
    // have quit or lost its network without a word, and their link would keep its tile
    // frozen and hold one of the slots.
    QStringList departed;
    for (const auto &[id, linked] : m_peers) {
        if (!m_members.contains(id))
            departed.append(id);
    }
    for (const QString &id : std::as_const(departed))
        close(id);
    std::erase_if(m_early, [this](const auto &waiting) { return !m_members.contains(waiting.first); });
    std::erase_if(m_reoffers, [this](auto &waiting) {
        if (m_members.contains(waiting.first))
            return false;
        if (waiting.second.timer)
            waiting.second.timer();
        return true;
    });
    std::erase_if(m_offerPaces, [this](auto &pace) {
        if (m_members.contains(pace.first))
            return false;
        if (pace.second.turn)
            pace.second.turn();
        return true;
    });

    // Those who joined are members now; those who left count as outsiders, the latest.
    m_outsiders.removeIf([this](const QString &id) { return m_members.contains(id); });
    const QSet<QString> known(m_outsiders.cbegin(), m_outsiders.cend());
    for (auto state = m_peerStates.cbegin(); state != m_peerStates.cend(); ++state) {
        if (!m_members.contains(state.key()) && !known.contains(state.key()))
            m_outsiders.append(state.key());
    }
    trimOutsiders();
}

void VideoSession::noteOutsider(const QString &peerId)
{
    if (m_members.contains(peerId))
        return;
    m_outsiders.removeOne(peerId);
    m_outsiders.append(peerId);
    trimOutsiders();
}

void VideoSession::trimOutsiders()
{
    const qsizetype excess = m_outsiders.size() - kMaxOutsiders;
    if (excess <= 0)
        return;
    for (qsizetype index = 0; index < excess; ++index) {
        const QString &oldest = m_outsiders.at(index);
        m_peerStates.remove(oldest);
        m_peersOn.erase(oldest);
        m_early.erase(oldest);
    }
    m_outsiders.remove(0, excess);
}

// --- Camera

void VideoSession::setCameraState(bool on, bool starting)
{
    m_isCameraOn = on;
    m_isStartingCamera = starting;
    emit cameraChanged();
}

void VideoSession::turnCameraOn()
{
    if (!m_config || !m_sessionKey || m_isCameraOn || m_isStartingCamera)
        return;
    m_cameraError.reset();
    setCameraState(false, true);
    const std::int64_t run = m_cameraRun;
    std::optional<JoinableTask<>> previous = m_cameraStart;
    // The time-out also covers waiting for an earlier start that has not ended.
    if (previous)
        armStartTimer(run);
    m_cameraStart = JoinableTask<>::start(
        [self = QPointer<VideoSession>(this), previous, run] { return startAfter(self, previous, run); });
}

QCoro::Task<> VideoSession::startAfter(QPointer<VideoSession> self, std::optional<JoinableTask<>> previous,
                                       std::int64_t run)
{
    // Starts are serialised: the engine sees one at a time.
    co_await after(std::move(previous));
    if (!self)
        co_return;
    co_await self->startCamera(run);
}

QCoro::Task<> VideoSession::startCamera(std::int64_t run)
{
    if (run != m_cameraRun)
        co_return;
    const QPointer<VideoSession> self(this);
    const std::optional<QString> key = m_sessionKey;
    const std::shared_ptr<VideoEngine> camera = engine();
    // The user may take their time over the permission prompt.
    if (m_startTimer)
        std::exchange(m_startTimer, nullptr)();

    const bool granted = co_await camera->requestAccess();
    if (!self)
        co_return;
    if (!granted) {
        failStart(run, std::make_exception_ptr(VideoCameraError::denied()));
        co_return;
    }
    if (run != m_cameraRun)
        co_return;
    armStartTimer(run);

    const auto started = co_await captured(camera->startCamera());
    if (!self) {
        // Nobody is left to turn it off.
        if (!started.failed())
            camera->stopCamera();
        co_return;
    }
    if (started.failed()) {
        failStart(run, started.error());
        co_return;
    }
    if (run == m_cameraRun) {
        endStarting();
        if (isAvailable() && m_sessionKey == key) {
            goLive();
            co_return;
        }
    }
    // Started for a run, a session or a connection that is over.
    camera->stopCamera();
}

void VideoSession::armStartTimer(std::int64_t run)
{
    // The timer it replaces is not cancelled: it is for the same or an older run and
    // checks that when it fires.
    m_startTimer = m_scheduler(startTimeout, [self = QPointer<VideoSession>(this), run] {
        if (self)
            self->startTimedOut(run);
    });
}

void VideoSession::startTimedOut(std::int64_t run)
{
    if (run != m_cameraRun || !m_isStartingCamera)
        return;
    ++m_cameraRun;
    endStarting();
    Logger::shared().error(kVideoSessionComponent, "Camera start timed out");
    m_cameraError = kDidNotStartText;
    emit cameraChanged();
}

void VideoSession::endStarting()
{
    if (m_startTimer)
        std::exchange(m_startTimer, nullptr)();
    if (m_isStartingCamera)
        setCameraState(m_isCameraOn, false);
}

void VideoSession::failStart(std::int64_t run, const std::exception_ptr &error)
{
    if (run != m_cameraRun)
        return;
    endStarting();
    try {
        std::rethrow_exception(error);
    } catch (const VideoCameraError &cameraError) {
        if (cameraError.is(VideoCameraError::Code::StartFailed))
            Logger::shared().error(kVideoSessionComponent,
                                   {"Camera start failed: ", priv(Logger::summary(*cameraError.underlying()))});
    } catch (...) {
    }
    m_cameraError = cameraErrorText(error);
    emit cameraChanged();
}

void VideoSession::cameraLost(const std::exception_ptr &error)
{
    // A start under way fails by itself; a camera already off has nothing to lose.
    if (!m_isCameraOn)
        return;
    // The engine said why; peers learn that the camera is off and drop their links, and no
    // link is offered without it.
    Logger::shared().info(kVideoSessionComponent, "The camera was lost and is off");
    endParticipation();
    m_cameraError = cameraErrorText(error);
    emit cameraChanged();
}

QString VideoSession::cameraErrorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const VideoCameraError &cameraError) {
        switch (cameraError.cameraCode()) {
        case VideoCameraError::Code::Denied:
            return kAccessBlockedText;
        case VideoCameraError::Code::NoCamera:
            return kNoCameraText;
        case VideoCameraError::Code::NegotiationFailed:
            return kConnectionFailedText;
        case VideoCameraError::Code::StartFailed:
        case VideoCameraError::Code::Failed:
            break;
        }
    } catch (...) {
    }
    return kDidNotStartText;
}

void VideoSession::goLive()
{
    m_cameraError.reset();
    m_elsewhere.reset();
    setCameraState(true, false);
    announceOn();
    const std::set<QString> announced = m_peersOn;
    for (const QString &id : announced)
        connect(id);
    feedAll();
}

void VideoSession::announceOn()
{
    if (std::exchange(m_staleForPeers, false))
        send(VideoOutgoing::state(false, m_isPublic));
    send(VideoOutgoing::state(true, m_isPublic));
}

void VideoSession::endParticipation()
{
    const bool wasOn = m_isCameraOn;
    m_elsewhere.reset();
    ++m_cameraRun;
    endStarting();
    for (const auto &[id, peer] : m_peers)
        signal(id, VideoSignalBody{VideoSignalBody::Bye{}});
    closeAll();
    if (m_engine)
        m_engine->stopCamera();
    setCameraState(false, false);
    if (wasOn)
        send(VideoOutgoing::state(false, m_isPublic));
    refresh();
}

void VideoSession::setPublic(bool isPublic)
{
    m_isPublic = isPublic;
    m_defaults.set(QString::fromLatin1(kPublicKey), isPublic);
    emit cameraChanged();
    if (m_isCameraOn)
        send(VideoOutgoing::state(true, isPublic));
}

// --- The channel

void VideoSession::videoChannelDidJoin(const std::optional<VideoConfig> &config)
{
    const bool wasAvailable = isAvailable();
    m_config = config;
    m_elsewhere.reset();
    emit cameraChanged();
    if (wasAvailable != isAvailable())
        emit changed();
    if (!config) {
        endParticipation();
        return;
    }
    closeAll();
    m_peersOn.clear();
    refresh();
    // The links went without a word, and peers who still count the user as on (from before
    // this join, or from an application that ended without a word and started again)
    // would neither answer a repeated "on" with their own state nor drop their old links,
    // so nobody would offer again. The next "on" therefore withdraws first, which makes the
    // user new to them: at once while the camera is on, else when it comes on.
    m_staleForPeers = true;
    if (m_isCameraOn)
        announceOn();
}

void VideoSession::videoDidMoveElsewhere(VideoElsewhere elsewhere)
{
    if (!m_isCameraOn)
        return;
    ++m_cameraRun;
    closeAll();
    if (m_engine)
        m_engine->stopCamera();
    m_elsewhere = elsewhere;
    setCameraState(false, false);
    refresh();
}

void VideoSession::videoChannelDidReset()
{
    closeAll();
    m_peersOn.clear();
    refresh();
}

// --- Publishing

void VideoSession::refresh()
{
    QList<Tile> tiles;
    for (const QString &id : std::as_const(m_tileOrder)) {
        const auto found = m_peers.find(id);
        if (found == m_peers.end() || !found->second->track)
            continue;
        const auto state = m_peerStates.constFind(id);
        const bool isPublic = state != m_peerStates.cend() && state->isPublic;
        Ask ask = Ask::None;
        if (isPublic && m_isCameraOn) {
            if (state->consent == Consent::Pending)
                ask = Ask::Consent;
            else if (state->consent == Consent::Declined)
                ask = Ask::Paused;
        }
        tiles.append(Tile{id, m_members.value(id), isPublic, ask, found->second->track});
    }

    QMap<QString, VideoMemberMark> marks;
    for (auto member = m_members.cbegin(); member != m_members.cend(); ++member) {
        const QString &id = member.key();
        const auto link = m_peers.find(id);
        const auto state = m_peerStates.constFind(id);
        VideoMemberMark mark;
        mark.isReceiving = link != m_peers.end() && link->second->track;
        mark.isPublic = m_peersOn.contains(id) && state != m_peerStates.cend() && state->isPublic;
        if (mark.isReceiving || mark.isPublic)
            marks.insert(id, mark);
    }

    if (marks != m_marks) {
        m_marks = std::move(marks);
        emit changed();
    }
    if (tiles == m_tiles && showsPiP() == m_showedPiP)
        return;
    m_tiles = std::move(tiles);
    m_showedPiP = showsPiP();
    emit tilesChanged();
    if (onPiPChange)
        onPiPChange(m_showedPiP);
}

// --- Waiting

QCoro::Task<> VideoSession::settled()
{
    const QPointer<VideoSession> self(this);
    while (self) {
        while (self && !m_work.empty()) {
            const JoinableTask<> any = m_work.begin()->second;
            co_await any.join();
        }
        if (!self)
            co_return;
        if (m_outbox) {
            const JoinableTask<> tail = *m_outbox;
            co_await tail.join();
            if (!self)
                co_return;
        }
        if (m_strangerLane && m_strangerLane->isRunning()) {
            const JoinableTask<> lane = *m_strangerLane;
            co_await lane.join();
            if (!self)
                co_return;
        }
        if (m_isStartingCamera && m_cameraStart) {
            const JoinableTask<> start = *m_cameraStart;
            co_await start.join();
            if (!self)
                co_return;
        }
        if (m_work.empty())
            co_return;
    }
}

bool VideoSession::leaveBeforeQuit(std::chrono::milliseconds bound)
{
    endParticipation();
    // Nothing closes the connection at exit, but the process is about to end: the pushes
    // get a short while to go out, however the service answers.
    auto finished = std::make_shared<bool>(false);
    QEventLoop loop;
    const QPointer<QEventLoop> waiting(&loop);
    Spawn::detached(QStringLiteral("video goodbyes"), [self = QPointer<VideoSession>(this), finished, waiting] {
        return signalSettled(self, finished, waiting);
    });
    if (*finished)
        return true;
    const Cancel stop = m_scheduler(bound, [waiting] {
        if (waiting)
            waiting->quit();
    });
    loop.exec();
    stop();
    if (!*finished)
        Logger::shared().warning(kVideoSessionComponent, "Video goodbyes still going out at quit");
    return *finished;
}

QCoro::Task<> VideoSession::signalSettled(QPointer<VideoSession> self, std::shared_ptr<bool> finished,
                                          QPointer<QEventLoop> waiting)
{
    if (self)
        co_await self->settled();
    *finished = true;
    if (waiting)
        waiting->quit();
}
