#pragma once

#include "Platform/Completion.h"
#include "Platform/PipeChannel.h"
#include "Video/Process/VideoFramePacer.h"
#include "Video/VideoLinkEvents.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QCborMap>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSize>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>

class ProcessVideoTrack;

// The application's end of the video program (VideoEngineHost, VideoProcessProtocol),
// shared by the engine, its links and its tracks. The program starts with the first call
// that needs it and is let go once nothing needs it any more: the camera is off, every link
// is closed and no call waits for an answer (after `linger`, so that turning the camera
// off and on again does not start another). Should it end on its own, or be ended for not
// answering (a call, or while it has the camera or a link, a ping), every call waiting
// fails and every open link ends; a camera that was running is started again in the next
// program (once a minute at most, so a program that cannot keep the camera does not start
// over and over), and one that cannot come back is reported lost. Tracks here are numbered
// by the client, not by the program, so a track of an ended program never stands for one
// of the next. Main thread only.
class VideoProcessClient : public QObject, public std::enable_shared_from_this<VideoProcessClient> {
    Q_OBJECT
public:
    struct Options {
        QString program;
        QStringList arguments;
        std::chrono::milliseconds linger = std::chrono::seconds(5);
        // The build this side says it is and expects the program to be: a program of
        // another build is ended, as one that cannot be read.
        QByteArray build = PipeFraming::thisBuild();
        // How long a program let go has to close its camera and links and end on its own
        // before it is killed.
        std::chrono::milliseconds endWait = std::chrono::seconds(5);
        // How long a program has to say its hello once started, and to answer each call once
        // made; one that does not is ended, and what waited on it fails as it does when a
        // program ends. A start includes opening the camera, and fails here before the
        // session's own time-out gives up on it (VideoSession::kDefaultStartTimeout).
        std::chrono::milliseconds helloWait = std::chrono::seconds(10);
        std::chrono::milliseconds answerWait = std::chrono::seconds(12);
        // While the program has the camera or a link, and no call of ours is waiting on it
        // (which has its own time), it is asked this often whether it is alive, and must
        // answer within `aliveWait`. One that does not (stopped, hung in a driver) has died
        // for the user: its pictures froze.
        std::chrono::milliseconds pingInterval = std::chrono::seconds(2);
        std::chrono::milliseconds aliveWait = std::chrono::seconds(5);
    };

    explicit VideoProcessClient(Options options);
    ~VideoProcessClient() override;

    // A call: its answer's fields, or the error the program threw. Should the program end
    // first, the call fails with `ended` (default: an AppError of the protocol's domain).
    Completion<QCborMap> call(const char *kind, QCborMap fields, std::exception_ptr ended = nullptr);
    // A message that needs the program: starts it if it is not running.
    void send(const char *kind, QCborMap fields = {});
    // A message that matters only to a running program.
    void tell(const char *kind, QCborMap fields = {});

    // Whether the camera should run; answers which wish this is.
    quint64 setCameraWanted(bool wanted);
    // A start failed: the camera is off, unless it was wished on or off again since.
    void cameraStartFailed(quint64 wish);
    // Told when a camera that ran cannot be brought back in a new program (VideoEngine::onCameraLost).
    void setCameraLost(std::function<void(const std::exception_ptr &)> lost) { m_cameraLost = std::move(lost); }
    // What a camera start fails with when its program ends first.
    static std::exception_ptr programEndedForCamera();
    // Whether the program can be started at all.
    bool isInstalled() const;
    qint64 openLink(VideoLinkEvents events);
    // No more events of the link reach its owner; the program closes it.
    void closeLink(qint64 link);
    // Neither closed nor ended.
    bool isOpen(qint64 link) const { return m_links.contains(link); }

    void setCameraTrack(const std::shared_ptr<ProcessVideoTrack> &track);
    // Frames of `track` wanted or not, and the size the views draw them at (empty: as
    // they come); a watched track's size may change.
    void watch(qint64 track, bool on, QSize size = {});
    void forget(qint64 track);

    QProcess *process() const { return m_process; }

private:
    struct Pending {
        const char *kind;
        Completion<QCborMap> reply;
        std::exception_ptr ended;
        // The answer as the channel counts it owed (PipeChannel::expect).
        quint64 owed = 0;
    };
    // A peer's track: its number in the program that sent it, and that program's.
    struct Route {
        qint64 programTrack;
        quint64 program;
    };

    void start();
    void read(const QByteArray &body);
    void closed(PipeFraming::Fault fault);
    // Ends a program that cannot be talked to, at once: what waits on it fails now, and the
    // next call starts another.
    void refuse(const QString &why);
    void received(const QCborMap &message);
    // The program's frames are read, decoded and paced on the channel's reading thread, so
    // that this thread turns once a tick for them all, not once a frame.
    void readFramesElsewhere();
    // A show of the pacer: its frames shown, the program told which were taken.
    void show(VideoFramePacer::Frames frames, const std::vector<qint64> &taken);
    void ended(const QString &why);
    void considerIdle();
    // Pings the program while it has the camera or a link; stops once it has neither.
    void watchAlive();
    void ping();
    void letGo();
    void restartCamera();
    // The camera that ran is off for good: its owner is told on a later turn, unless it has
    // wished the camera on or off again by then.
    void loseCamera(const std::exception_ptr &why);
    VideoLinkEvents *events(const QCborMap &message);
    // The program's number of a track of ours, when that track is of the running program.
    std::optional<qint64> programTrack(qint64 track) const;

    Options m_options;
    QPointer<QProcess> m_process;
    // The running program's channel, a child of its process.
    QPointer<PipeChannel> m_channel;
    QTimer m_idle;
    QTimer m_ping;
    qint64 m_nextCall = 1;
    qint64 m_nextLink = 1;
    bool m_cameraWanted = false;
    quint64 m_cameraWish = 0;
    // The wish of the latest start that brings a camera back in a new program.
    quint64 m_restartWish = 0;
    std::map<qint64, Pending> m_pending;
    std::map<qint64, VideoLinkEvents> m_links;
    std::map<qint64, std::weak_ptr<ProcessVideoTrack>> m_tracks;
    // Watched tracks and the size their views draw at.
    std::map<qint64, QSize> m_watched;
    quint64 m_program = 0;
    qint64 m_nextTrack = 1;
    std::map<qint64, Route> m_routes;
    std::map<qint64, qint64> m_fromProgram;
    // The running program's tracks' "taken", encoded.
    std::map<qint64, QByteArray> m_taken;
    QElapsedTimer m_lastRestart;
    std::function<void(const std::exception_ptr &)> m_cameraLost;
};
