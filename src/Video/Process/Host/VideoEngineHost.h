#pragma once

#include "Platform/PipeChannel.h"
#include "Video/VideoEngine.h"

#include <QByteArray>
#include <QCborMap>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class VideoFrameSink;

// The video program's side of VideoProcessProtocol: runs an engine for the application at
// the other end of `input` and `output` (a PipeChannel: nothing here waits for the
// application), and closes everything once the application closes `input` (it is done with
// video, or it has gone) or turns out to be of another build. Frames of a track go out only
// while the application watches it, at the size it asked for (the track scales them), one
// at a time: the next leaves once the application took the last, and frames that came
// meanwhile are skipped but the latest. Frames that come apart go out together, so that the
// application reads and shows them at one turn instead of waking for each: while a peer's
// frames go out, a frame of the user's own picture waits for the next of them (kOwnHold at
// most), and a peer's frame for those of the other peers still sending whose next may leave
// (kPeerHold at most); all that waited goes in one write, the own picture's first.
class VideoEngineHost : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kOwnHold{70};
    static constexpr std::chrono::milliseconds kPeerHold{33};
    // A peer whose last frame left longer ago than this has stopped sending.
    static constexpr std::chrono::milliseconds kPeerSending{250};

    VideoEngineHost(std::unique_ptr<VideoEngine> engine, int input, int output, QObject *parent = nullptr);
    ~VideoEngineHost() override;

    // The whole program: its arguments, then the host on standard input and output until
    // the application lets go. `makeEngine` gets whether links stay on the loopback
    // interface ("--loopback-only", for tests).
    // It also ends the program whenever the application ends, however, and whatever state
    // the program is in (ChildProgramEnd): the application's death or a termination signal
    // ends it as the end of its input does. From any end, the program has a few seconds to
    // end before it leaves without tearing down.
    static int main(int argc, char *argv[], std::function<std::unique_ptr<VideoEngine>(bool loopbackOnly)> makeEngine);
    // After main() and the media framework's teardown: the program has ended in time.
    static void tornDown();

signals:
    // Everything is closed; what it released has run. The program ends here.
    void finished();

private:
    struct Watched;

    void read(const QByteArray &body);
    void closed(PipeFraming::Fault fault);
    void received(const QCborMap &message);
    void send(const char *kind, QCborMap fields = {});
    void reply(qint64 id, QCborMap fields);
    void finish();

    void makeLink(const QCborMap &message);
    // The link a message names, or null.
    std::shared_ptr<VideoPeerLink> link(const QCborMap &message) const;
    void watch(qint64 track, bool on, QSize size);
    void sendFrame(Watched &watched);
    // The frame to send of `watched`, now on its way; none if it has none fit to send.
    std::optional<QByteArray> frameToSend(Watched &watched);
    bool peerSending() const;
    // A peer's track whose last frame left within kPeerSending.
    bool sendingPeer(qint64 id, const Watched &watched) const;
    // Another peer still sending whose next frame may leave but has not come.
    bool otherPeerAwaited(qint64 peer) const;
    void holdUntilDue();
    // Every frame held, in one write.
    void sendHeld();
    qint64 remember(std::shared_ptr<VideoTrackHandle> track);

    // Answers call `id` once `work` has ended; `link`, when given, lives until then.
    static QCoro::Task<> answerDone(QPointer<VideoEngineHost> self, qint64 id, QCoro::Task<> work,
                                    std::shared_ptr<VideoPeerLink> link = nullptr);
    static QCoro::Task<> answerDescription(QPointer<VideoEngineHost> self, qint64 id,
                                           std::shared_ptr<VideoPeerLink> link, bool offer);

    std::unique_ptr<VideoEngine> m_engine;
    PipeChannel m_channel;
    bool m_finished = false;
    std::map<qint64, std::shared_ptr<VideoPeerLink>> m_links;
    std::map<qint64, std::shared_ptr<VideoTrackHandle>> m_tracks;
    std::map<qint64, std::unique_ptr<Watched>> m_watched;
    qint64 m_nextTrack = 1;
    QElapsedTimer m_clock;
    QTimer m_hold;
};
