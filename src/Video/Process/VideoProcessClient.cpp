#include "Video/Process/VideoProcessClient.h"

#include "Logging/Logger.h"
#include "Platform/AppError.h"
#include "Platform/ChildProgram.h"
#include "Platform/Scheduling.h"
#include "Platform/Spawn.h"
#include "Video/Process/ProcessVideoTrack.h"
#include "Video/Process/Host/VideoProcessProtocol.h"
#include "Video/VideoCameraError.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <mutex>

namespace Protocol = VideoProcessProtocol;

namespace {

constexpr const char *kVideoClientComponent = "video";
// The least time between two starts of the camera in new programs after the old ended.
constexpr std::chrono::milliseconds kRestartInterval = std::chrono::minutes(1);
// What may wait for a program that does not read: what the application says to it is small
// (its longest messages are descriptions, bounded far below this), unlike the pictures it
// sends back.
constexpr qsizetype kMaxUnwrittenToProgram = 2 * 1024 * 1024;
// How long a program ended for not being talked to has after its termination.
constexpr std::chrono::milliseconds kBrokenEndWait = std::chrono::seconds(2);

} // namespace

VideoProcessClient::VideoProcessClient(Options options)
    : m_options(std::move(options))
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(m_options.linger);
    connect(&m_idle, &QTimer::timeout, this, &VideoProcessClient::letGo);
    m_ping.setInterval(m_options.pingInterval);
    connect(&m_ping, &QTimer::timeout, this, &VideoProcessClient::ping);
}

VideoProcessClient::~VideoProcessClient()
{
    // Whoever still waits on an answer (an engine or link dropped mid-call) is resumed.
    for (auto &[id, call] : std::exchange(m_pending, {}))
        call.reply.fail(call.ended);
    letGo();
}

Completion<QCborMap> VideoProcessClient::call(const char *kind, QCborMap fields, std::exception_ptr ended)
{
    const qint64 id = m_nextCall++;
    Completion<QCborMap> reply;
    Pending &pending =
        m_pending
            .emplace(id,
                     Pending{kind, reply,
                             ended ? ended : std::make_exception_ptr(Protocol::failure(Protocol::kProgramEnded))})
            .first->second;
    fields[Protocol::key("id")] = id;
    send(kind, std::move(fields));
    const std::chrono::milliseconds within =
        qstrcmp(kind, Protocol::kPing) == 0 ? m_options.aliveWait : m_options.answerWait;
    if (m_channel && m_channel->canSend())
        pending.owed = m_channel->expect(QStringLiteral("answer \"%1\"").arg(QLatin1String(kind)), within);
    return reply;
}

void VideoProcessClient::send(const char *kind, QCborMap fields)
{
    m_idle.stop();
    if (!m_process)
        start();
    tell(kind, std::move(fields));
    watchAlive();
}

void VideoProcessClient::tell(const char *kind, QCborMap fields)
{
    // To a program that has gone nothing is sent: its end is reported on its own, as is
    // that of one that does not read what is sent.
    if (m_channel && m_channel->canSend() && !m_channel->send(Protocol::encode(kind, std::move(fields)))
        && m_channel->canSend())
        Logger::shared().error(kVideoClientComponent, "A message too long for the video program was not sent");
}

quint64 VideoProcessClient::setCameraWanted(bool wanted)
{
    m_cameraWanted = wanted;
    considerIdle();
    return ++m_cameraWish;
}

void VideoProcessClient::cameraStartFailed(quint64 wish)
{
    if (wish == m_cameraWish)
        setCameraWanted(false);
}

std::exception_ptr VideoProcessClient::programEndedForCamera()
{
    return std::make_exception_ptr(VideoCameraError::startFailed(Protocol::failure(Protocol::kProgramEnded)));
}

bool VideoProcessClient::isInstalled() const
{
    return !m_options.program.isEmpty() && QFileInfo(m_options.program).isExecutable();
}

qint64 VideoProcessClient::openLink(VideoLinkEvents events)
{
    const qint64 id = m_nextLink++;
    m_links.emplace(id, std::move(events));
    return id;
}

void VideoProcessClient::closeLink(qint64 link)
{
    if (m_links.erase(link) == 0)
        return;
    tell(Protocol::kClose, QCborMap{{Protocol::key("link"), link}});
    considerIdle();
}

void VideoProcessClient::setCameraTrack(const std::shared_ptr<ProcessVideoTrack> &track)
{
    m_tracks[Protocol::kCameraTrack] = track;
}

std::optional<qint64> VideoProcessClient::programTrack(qint64 track) const
{
    if (track == Protocol::kCameraTrack)
        return track;
    const auto found = m_routes.find(track);
    if (found == m_routes.end() || found->second.program != m_program || !m_process)
        return std::nullopt;
    return found->second.programTrack;
}

void VideoProcessClient::watch(qint64 track, bool on, QSize size)
{
    if (on)
        m_watched[track] = size;
    else
        m_watched.erase(track);
    if (const std::optional<qint64> theirs = programTrack(track))
        tell(Protocol::kWatch, Protocol::watch(*theirs, on, size));
}

void VideoProcessClient::forget(qint64 track)
{
    const std::optional<qint64> theirs = programTrack(track);
    m_tracks.erase(track);
    m_watched.erase(track);
    m_routes.erase(track);
    if (track == Protocol::kCameraTrack || !theirs)
        return;
    m_fromProgram.erase(*theirs);
    tell(Protocol::kForget, QCborMap{{Protocol::key("track"), *theirs}});
}

void VideoProcessClient::start()
{
    if (!isInstalled()) {
        Logger::shared().error(kVideoClientComponent, "The video program is not installed");
        // Failed on a later turn, as an ending program fails them.
        Scheduling::post([weak = weak_from_this()] {
            if (const auto self = weak.lock(); self && !self->m_process)
                self->ended(QStringLiteral("not installed"));
        });
        return;
    }
    auto *process = new QProcess(this);
    m_process = process;
    ++m_program;
    m_fromProgram.clear();
    m_taken.clear();
    process->setProgram(m_options.program);
    process->setArguments(m_options.arguments);
    connect(process, &QProcess::finished, this, [this, process] {
        process->deleteLater();
        if (process == m_process)
            ended(QStringLiteral("status %1").arg(process->exitCode()));
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        if (process == m_process)
            ended(process->errorString());
    });
    Logger::shared().info(kVideoClientComponent, "Starting the video program");
    // Its log lines go where ours go. Messages wait in the channel until the program reads
    // them; the hello goes first.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_channel = PipeChannel::start(Protocol::framing(m_options.build), process);
    if (!m_channel) {
        Logger::shared().error(kVideoClientComponent, "No channel to a video program could be made");
        Scheduling::post([weak = weak_from_this(), process] {
            if (const auto self = weak.lock(); self && self->m_process == process)
                self->ended(QStringLiteral("no channel"));
        });
        return;
    }
    connect(m_channel, &PipeChannel::received, this, &VideoProcessClient::read);
    connect(m_channel, &PipeChannel::closed, this, &VideoProcessClient::closed);
    readFramesElsewhere();
    m_channel->expectHello(m_options.helloWait);
    m_channel->setUnwrittenLimit(kMaxUnwrittenToProgram);
    if (const auto camera = m_watched.find(Protocol::kCameraTrack); camera != m_watched.end())
        tell(Protocol::kWatch, Protocol::watch(Protocol::kCameraTrack, true, camera->second));
}

void VideoProcessClient::readFramesElsewhere()
{
    const quint64 program = m_program;
    // What the pacer's shows left for this thread. One show at a time is on its way: a show
    // while this thread is busy puts its frames in place of those of the same tracks not shown
    // yet, as the pacer does, instead of queueing another with pictures of its own.
    struct Due {
        std::mutex lock;
        VideoFramePacer::Frames frames;
        std::vector<qint64> taken;
        bool posted = false;
    };
    auto due = std::make_shared<Due>();
    m_channel->readOnThread([this, program, due](QObject *reading) -> PipeChannel::Taker {
        // Goes with the reading thread, as the program does: frames not shown yet with it.
        auto *pacer = new VideoFramePacer(
            [this, program, due](VideoFramePacer::Frames frames, std::vector<qint64> taken) {
                {
                    const std::lock_guard<std::mutex> hold(due->lock);
                    for (auto &[track, frame] : frames) {
                        const auto same =
                            std::find_if(due->frames.begin(), due->frames.end(),
                                         [track = track](const auto &shown) { return shown.first == track; });
                        if (same == due->frames.end())
                            due->frames.emplace_back(track, std::move(frame));
                        else
                            same->second = std::move(frame);
                    }
                    for (const qint64 track : taken) {
                        if (std::find(due->taken.begin(), due->taken.end(), track) == due->taken.end())
                            due->taken.push_back(track);
                    }
                    if (std::exchange(due->posted, true))
                        return;
                }
                QMetaObject::invokeMethod(
                    this,
                    [this, program, due] {
                        VideoFramePacer::Frames frames;
                        std::vector<qint64> taken;
                        {
                            const std::lock_guard<std::mutex> hold(due->lock);
                            frames.swap(due->frames);
                            taken.swap(due->taken);
                            due->posted = false;
                        }
                        if (program == m_program && m_channel)
                            show(std::move(frames), taken);
                    },
                    Qt::QueuedConnection);
            },
            reading);
        // A frame that cannot be read is left to this thread, which ends the program for it.
        return [pacer](const QByteArray &body) {
            std::optional<Protocol::Frame> frame = Protocol::frameOf(body);
            if (frame)
                pacer->offer(frame->track, std::move(frame->image), frame->track == Protocol::kCameraTrack);
            return frame.has_value();
        };
    });
}

void VideoProcessClient::read(const QByteArray &body)
{
    // A handler may drop the last engine, link or track holding this client.
    const std::shared_ptr<VideoProcessClient> self = shared_from_this();
    if (const std::optional<QCborMap> message = Protocol::decode(body))
        received(*message);
    else
        refuse(QStringLiteral("it sent a message that is not one of the protocol's"));
}

void VideoProcessClient::closed(PipeFraming::Fault fault)
{
    // A program that closed the channel is ending: its process says when it has.
    if (fault != PipeFraming::Fault::None && m_channel)
        refuse(m_channel->faultText());
}

void VideoProcessClient::refuse(const QString &why)
{
    if (!m_process)
        return;
    Logger::shared().error(kVideoClientComponent, {"The video program cannot be talked to: ", pub(why), "; ending it"});
    QProcess *process = m_process;
    m_process = nullptr;
    disconnect(process, nullptr, this, nullptr);
    if (m_channel)
        m_channel->stop();
    ChildProgram::end(process, kBrokenEndWait, QString::fromLatin1(kVideoClientComponent),
                      QStringLiteral("The video program"));
    ended(why);
}

VideoLinkEvents *VideoProcessClient::events(const QCborMap &message)
{
    const auto found = m_links.find(Protocol::integer(message, "link"));
    return found == m_links.end() ? nullptr : &found->second;
}

void VideoProcessClient::received(const QCborMap &message)
{
    const QString kind = Protocol::kind(message);
    if (kind == QLatin1String(Protocol::kReply)) {
        const auto found = m_pending.find(Protocol::integer(message, "id"));
        if (found == m_pending.end())
            return;
        const Completion<QCborMap> reply = found->second.reply;
        if (m_channel)
            m_channel->settle(found->second.owed);
        m_pending.erase(found);
        if (message.contains(Protocol::key("error")))
            reply.fail(Protocol::readError(message.value(Protocol::key("error"))));
        else
            reply.complete(message);
        considerIdle();
    } else if (kind == QLatin1String(Protocol::kFrame)) {
        const qint64 theirs = Protocol::integer(message, "track");
        std::optional<QImage> frame = Protocol::readFrame(message);
        if (!frame) {
            refuse(QStringLiteral("it sent a frame that does not match its size"));
            return;
        }
        // A frame the reading thread left, yet readable as a map: shown at once, and taken.
        show({{theirs, std::move(*frame)}}, {theirs});
    } else if (kind == QLatin1String(Protocol::kCandidate)) {
        // Copied: the owner may close the link from inside, which drops its events here.
        const VideoLinkEvents *link = events(message);
        const auto handler = link ? link->candidate : nullptr;
        const std::optional<VideoCandidate> candidate =
            Protocol::readCandidate(message.value(Protocol::key("candidate")));
        if (handler && candidate)
            handler(*candidate);
    } else if (kind == QLatin1String(Protocol::kTrack)) {
        VideoLinkEvents *link = events(message);
        const qint64 theirs = Protocol::integer(message, "track");
        if (theirs <= Protocol::kCameraTrack || m_fromProgram.contains(theirs))
            return;
        const qint64 id = m_nextTrack++;
        m_routes.emplace(id, Route{theirs, m_program});
        m_fromProgram.emplace(theirs, id);
        auto track = std::make_shared<ProcessVideoTrack>(shared_from_this(), id);
        m_tracks[id] = track;
        const auto handler = link ? link->remoteVideo : nullptr;
        if (handler)
            handler(std::move(track));
    } else if (kind == QLatin1String(Protocol::kEnded)) {
        const qint64 id = Protocol::integer(message, "link");
        const auto found = m_links.find(id);
        if (found == m_links.end())
            return;
        const std::function<void()> ended = std::move(found->second.ended);
        m_links.erase(found);
        considerIdle();
        if (ended)
            ended();
    } else if (kind == QLatin1String(Protocol::kInterrupted)) {
        const VideoLinkEvents *link = events(message);
        const auto handler = link ? link->interrupted : nullptr;
        if (handler)
            handler(message.value(Protocol::key("on")).toBool());
    }
}

void VideoProcessClient::show(VideoFramePacer::Frames frames, const std::vector<qint64> &taken)
{
    // A view taking a frame may drop the last engine, link or track holding this client.
    const std::shared_ptr<VideoProcessClient> self = shared_from_this();
    for (auto &[theirs, frame] : frames) {
        const auto ours = m_fromProgram.find(theirs);
        const qint64 id = theirs == Protocol::kCameraTrack ? theirs : ours == m_fromProgram.end() ? -1 : ours->second;
        const auto found = m_tracks.find(id);
        if (const std::shared_ptr<ProcessVideoTrack> track = found == m_tracks.end() ? nullptr : found->second.lock())
            track->show(frame);
    }
    // The next frame of a track leaves only once this one was taken, shown or not. (Encoded
    // once a track: it goes with every frame. All of a tick's in one write: the program wakes
    // once for them.)
    std::vector<QByteArray> said;
    for (const qint64 theirs : taken) {
        auto encoded = m_taken.find(theirs);
        if (encoded == m_taken.end())
            encoded =
                m_taken.emplace(theirs, Protocol::encode(Protocol::kTaken, QCborMap{{Protocol::key("track"), theirs}}))
                    .first;
        said.push_back(encoded->second);
    }
    if (m_channel && !said.empty())
        m_channel->sendAll(said);
}

void VideoProcessClient::ended(const QString &why)
{
    const bool expected = m_pending.empty() && m_links.empty() && !m_cameraWanted;
    if (!expected)
        Logger::shared().error(kVideoClientComponent, {"The video program ended: ", priv(why)});
    if (m_channel) {
        m_channel->stop();
        disconnect(m_channel, nullptr, this, nullptr);
    }
    m_channel = nullptr;
    if (m_process) {
        disconnect(m_process, nullptr, this, nullptr);
        m_process->setParent(nullptr);
        m_process->deleteLater();
    }
    m_process = nullptr;
    m_ping.stop();
    m_fromProgram.clear();
    // A start that was waiting reports the failure itself; a camera that ran is brought back.
    bool starting = false;
    for (const auto &[id, call] : m_pending)
        starting = starting || qstrcmp(call.kind, Protocol::kStart) == 0;
    const bool restart = m_cameraWanted && !starting;
    // The program that was bringing the camera back ended before the camera answered: that
    // camera ran, and its program ended again.
    const bool restartEnded = m_cameraWanted && starting && m_cameraWish == m_restartWish;
    m_cameraWanted = false;
    std::map<qint64, Pending> pending = std::exchange(m_pending, {});
    std::map<qint64, VideoLinkEvents> links = std::exchange(m_links, {});
    const bool tooSoon = restartEnded
        || (restart && m_lastRestart.isValid()
            && m_lastRestart.elapsed() < std::chrono::milliseconds(kRestartInterval).count());
    if (tooSoon) {
        Logger::shared().error(kVideoClientComponent, "The camera stays off: its program ended again");
        // Told before the links end and before what waited on the program fails (a step of a
        // link's negotiation makes its owner drop the link), so that the owner still says
        // goodbye on them.
        loseCamera(programEndedForCamera());
    }
    // Reported on a later turn, as the program's own endings are.
    Scheduling::post([pending = std::move(pending), links = std::move(links)] {
        for (const auto &[id, call] : pending)
            call.reply.fail(call.ended);
        for (const auto &[id, link] : links) {
            if (link.ended)
                link.ended();
        }
    });
    if (!restart || tooSoon)
        return;
    m_lastRestart.start();
    restartCamera();
}

void VideoProcessClient::restartCamera()
{
    Logger::shared().info(kVideoClientComponent, "Starting the camera again in a new video program");
    const quint64 wish = setCameraWanted(true);
    m_restartWish = wish;
    const Completion<QCborMap> reply = call(Protocol::kStart, {}, programEndedForCamera());
    spawn(QStringLiteral("video camera restart"), [reply, wish, weak = weak_from_this()]() -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            co_await reply.wait();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            co_return;
        Logger::shared().error(kVideoClientComponent, "The camera did not start again");
        if (const auto self = weak.lock(); self && wish == self->m_cameraWish)
            self->loseCamera(failure);
    });
}

void VideoProcessClient::loseCamera(const std::exception_ptr &why)
{
    const quint64 wish = setCameraWanted(false);
    Scheduling::post([weak = weak_from_this(), wish, why] {
        const auto self = weak.lock();
        if (self && wish == self->m_cameraWish && self->m_cameraLost)
            self->m_cameraLost(why);
    });
}

void VideoProcessClient::considerIdle()
{
    if (m_process && !m_cameraWanted && m_links.empty() && m_pending.empty())
        m_idle.start();
    else
        m_idle.stop();
    watchAlive();
}

void VideoProcessClient::watchAlive()
{
    if (m_process && (m_cameraWanted || !m_links.empty())) {
        if (!m_ping.isActive())
            m_ping.start();
    } else {
        m_ping.stop();
    }
}

void VideoProcessClient::ping()
{
    // A call waiting has a time of its own: the program is being watched already.
    if (m_process && m_channel && m_pending.empty())
        call(Protocol::kPing, {});
}

void VideoProcessClient::letGo()
{
    m_idle.stop();
    m_ping.stop();
    QProcess *process = m_process;
    if (!process)
        return;
    m_process = nullptr;
    disconnect(process, nullptr, this, nullptr);
    // Without its input the program closes the camera and its links and ends; it is left
    // to do so on its own, and ended should it take too long.
    // (Deleted later: this may run inside one of its signals.)
    if (PipeChannel *channel = m_channel) {
        channel->stop();
        disconnect(channel, nullptr, this, nullptr);
        channel->deleteLater();
    }
    m_channel = nullptr;
    ChildProgram::leave(process, m_options.endWait, QString::fromLatin1(kVideoClientComponent),
                        QStringLiteral("The video program did not end when let go; killing it"));
}
