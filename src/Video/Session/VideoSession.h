#pragma once

#include "Platform/Signposts.h"
#include "Networking/Channel/PhoenixSocketProtocol.h"
#include "Networking/Channel/VideoChannelObserver.h"
#include "Networking/Channel/VideoOutgoing.h"
#include "Networking/Presence/SessionPresenceObserver.h"
#include "Platform/Captured.h"
#include "Platform/ContinuousNow.h"
#include "Platform/JoinableTask.h"
#include "Platform/Scheduler.h"
#include "Platform/Scheduling.h"
#include "Video/VideoByeLimit.h"
#include "Video/VideoEngineFactory.h"
#include "Video/Session/VideoMemberMarks.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

class QEventLoop;
class UserDefaults;

// Camera video among the members of the shared focus session the user is in: the user's
// camera from off through starting to on, one peer link to each member whose camera is
// announced on (at most three), consent before the user's video reaches a member in a
// public space, and everything the dropdown and the picture-in-picture panel show of it.
//
// The socket drives it as a session observer (who is in the user's session) and as its
// video observer (the join's video section, announcements, signals, resets). Every
// asynchronous step re-checks that it is still current before it acts: camera steps against
// the camera run, link steps against the link's tag. Main thread only.
class VideoSession : public VideoMemberMarks, public SessionPresenceObserver, public VideoChannelObserver {
    Q_OBJECT
    Q_PROPERTY(bool isCameraOn READ isCameraOn NOTIFY cameraChanged)
    Q_PROPERTY(bool isStartingCamera READ isStartingCamera NOTIFY cameraChanged)
    Q_PROPERTY(bool isPublic READ isPublic NOTIFY cameraChanged)
    Q_PROPERTY(QString cameraError READ cameraErrorText NOTIFY cameraChanged)
    Q_PROPERTY(bool showsPiP READ showsPiP NOTIFY tilesChanged)

public:
    // What a remote video asks of the user.
    enum class Ask {
        // The peer is in a public space, the camera is on, and the user has not decided.
        Consent,
        None,
        // The user declined to send video to this public-space peer.
        Paused,
    };

    // One remote video of the picture-in-picture panel.
    struct Tile {
        QString id;
        // Empty once the peer is no longer a member.
        QString name;
        bool isPublic = false;
        Ask ask = Ask::None;
        std::shared_ptr<VideoTrackHandle> track;

        // The track counts by identity.
        friend bool operator==(const Tile &, const Tile &) = default;
    };

    using SocketProvider = std::function<PhoenixSocketProtocol *()>;

    static constexpr const char *kPublicKey = "videoPublic";
    static constexpr int kMaxLinks = 3;
    static constexpr std::chrono::milliseconds kDefaultStartTimeout{15000};
    // A link whose connection stays interrupted this long is closed and its slot freed: a
    // peer that vanished without a word never lets the connection fail. The media layer
    // reports the interruption after 3 s without a packet from the peer, so the link ends
    // 14 s after the peer's last one: its tile is gone within 15 s of the peer's end, with
    // a second to spare for a busy machine.
    static constexpr std::chrono::milliseconds kInterruptionLimit{11000};
    // A negotiation can stall with the peer still in the session and on: an offer nobody
    // answers leaves a link that never hears a packet, a connection can fail. Nothing the
    // peer sends would start another, so the offering side offers again once such a link is
    // gone: after this wait, each later one twice the last, at most kMaxReoffers times in a
    // row. A link that brings video starts the count anew.
    static constexpr std::chrono::milliseconds kFirstReofferDelay{1000};
    static constexpr int kMaxReoffers = 5;
    // A member's offers are taken at the pace of that schedule: the first at once, each
    // next one no sooner than the schedule's wait after the last (1 s, then doubling, at
    // most the schedule's longest), so a member who offers again and again costs a link
    // now and then, not one an offer. An offer that comes sooner waits for its turn, the
    // latest in place of any before it. As with the schedule, news from the member (an
    // announcement, a goodbye) and a link that brings video start the pace anew, as does a
    // member quiet for twice the longest wait. A peer that behaves offers again no sooner
    // than this schedule lets it, and never waits.
    static constexpr std::chrono::milliseconds kLongestReofferDelay = kFirstReofferDelay * (1 << (kMaxReoffers - 1));
    // Candidates kept per peer while its offer is still on its way.
    static constexpr qsizetype kMaxEarlyCandidates = 32;
    // Announcements kept from people outside the shared session (the latest ones): enough
    // for those about to join, however many others the service names.
    static constexpr qsizetype kMaxOutsiders = 16;
    // An offer that cannot be taken is answered "bye", so that its sender drops the link
    // nobody will answer. One answer does that; the same sender is answered again only after
    // this interval. A peer that behaves offers again only on news (an announcement, a change
    // of members) or a second after a link was lost, so it rarely meets the limit; should it,
    // its unanswered link ends by silence and is offered again. A sender that floods offers
    // gets one "bye" an interval instead of one per offer.
    static constexpr std::chrono::milliseconds kByeInterval{1000};
    // Senders answered "bye" within one interval, at most: members, and everyone else, each
    // up to this many. A session has a handful of members; a crowd of other ids gets this
    // many answers an interval and no more, and the tables of who was answered lately stay
    // this small.
    static constexpr qsizetype kMaxByesPerInterval = 64;

    static inline const QString kAccessBlockedText =
        QStringLiteral("Camera access is blocked. Allow it in System Settings, then turn the camera on again.");
    static inline const QString kNoCameraText = QStringLiteral("No camera found.");
    static inline const QString kDidNotStartText = QStringLiteral("The camera did not start. Try again.");
    static inline const QString kConnectionFailedText = QStringLiteral("The video connection failed.");

    // Reads "videoPublic" from `defaults`; makes no engine, opens and sends nothing.
    VideoSession(UserDefaults &defaults, VideoEngineFactory makeEngine, Scheduler scheduler = Scheduling::continuous(),
                 ContinuousNow now = ContinuousClock::now, QObject *parent = nullptr);
    ~VideoSession() override;

    // The application's one session: the standard settings and the default engine factory.
    static VideoSession &shared();

    // --- What the views read

    const std::optional<VideoConfig> &config() const { return m_config; }
    const std::optional<QString> &sessionKey() const { return m_sessionKey; }
    bool isCameraOn() const { return m_isCameraOn; }
    bool isStartingCamera() const { return m_isStartingCamera; }
    bool isPublic() const { return m_isPublic; }
    const QList<Tile> &tiles() const { return m_tiles; }
    const std::optional<QString> &cameraError() const { return m_cameraError; }
    QString cameraErrorText() const { return m_cameraError.value_or(QString()); }
    const std::optional<VideoElsewhere> &elsewhere() const { return m_elsewhere; }
    const QMap<QString, VideoMemberMark> &marks() const { return m_marks; }
    // The other online members of the shared session, id to display name.
    const QMap<QString, QString> &members() const { return m_members; }

    // A video configuration and a shared session.
    bool isAvailable() const override { return m_config.has_value() && m_sessionKey.has_value(); }
    std::optional<VideoMemberMark> mark(const QString &memberId) const override;
    bool showsPiP() const { return m_isCameraOn || !m_tiles.isEmpty(); }
    // The own preview; null until a camera start or a link made the engine.
    std::shared_ptr<VideoTrackHandle> cameraTrack() const;

    // Told whether the picture-in-picture panel should show, on each change of that and of
    // the tile list.
    std::function<void(bool)> onPiPChange;
    // Where outgoing messages go; messages are dropped while it gives nothing.
    SocketProvider socketProvider;
    std::chrono::milliseconds startTimeout = kDefaultStartTimeout;
    std::chrono::milliseconds byeInterval = kByeInterval;

    // --- Actions

    // Nothing without a configuration or a session, or while on or starting.
    Q_INVOKABLE void turnCameraOn();
    // The camera goes off: "bye" to every linked peer, links closed, the "on" announcement
    // withdrawn. Also the end of the user's activity.
    Q_INVOKABLE void endParticipation();
    Q_INVOKABLE void setPublic(bool isPublic);
    // Consent for a peer in a public space: send the user's video, or hold it back.
    Q_INVOKABLE void sendVideo(const QString &peerId);
    Q_INVOKABLE void holdVideo(const QString &peerId);

    // Ends once nothing the session started is running: negotiation, queued messages, a
    // camera start under way. Cancels nothing.
    QCoro::Task<> settled();
    // The application is about to quit: participation ends as with the camera-off action,
    // and the event loop runs until the goodbyes are pushed or `bound` has passed (on the
    // session's scheduler). True when everything went.
    bool leaveBeforeQuit(std::chrono::milliseconds bound);

    // --- Socket observers

    void lobbyDidUpdate(const LobbyPresence &lobby) override;
    void videoChannelDidJoin(const std::optional<VideoConfig> &config) override;
    void videoStateDidArrive(const VideoPeerAnnouncement &announcement) override;
    void videoSignalDidArrive(const VideoIncomingSignal &signal) override;
    void videoDidMoveElsewhere(VideoElsewhere elsewhere) override;
    void videoChannelDidReset() override;

signals:
    // isCameraOn, isStartingCamera, isPublic, cameraError, elsewhere or the config changed.
    void cameraChanged();
    void tilesChanged();

private:
    enum class Consent { Declined, Granted, Pending };

    struct PeerState {
        bool isPublic = false;
        Consent consent = Consent::Pending;
    };

    // One open link. Held through shared pointers so a negotiation step in flight keeps
    // the link it works on, even once the link was closed or replaced.
    struct Peer {
        explicit Peer(QUuid tag, std::shared_ptr<VideoPeerLink> link);
        void beginSetup() { setup.begin(); }
        void endSetup() { setup.end(); }

        const QUuid tag;
        const std::shared_ptr<VideoPeerLink> link;
        QList<VideoCandidate> pending;
        bool hasSender = false;
        std::shared_ptr<VideoTrackHandle> track;
        SignpostInterval setup;
        // Set while the connection is interrupted: closes the link when it runs.
        Cancel interruption;
    };
    using PeerPointer = std::shared_ptr<Peer>;
    using RefusalHandler = std::function<void(const QString &reason)>;

    // Camera (VideoSession.cpp)
    static QCoro::Task<> startAfter(QPointer<VideoSession> self, std::optional<JoinableTask<>> previous,
                                    std::int64_t run);
    QCoro::Task<> startCamera(std::int64_t run);
    void armStartTimer(std::int64_t run);
    void startTimedOut(std::int64_t run);
    void endStarting();
    void failStart(std::int64_t run, const std::exception_ptr &error);
    // The engine lost the camera for good while it was on: off as after a failed start.
    void cameraLost(const std::exception_ptr &error);
    // What the user is told of a camera that did not start or was lost.
    static QString cameraErrorText(const std::exception_ptr &error);
    void goLive();
    void announceOn();
    std::shared_ptr<VideoEngine> engine();
    void setCameraState(bool on, bool starting);
    void refresh();

    // Negotiation (VideoSessionNegotiation.cpp)
    bool isOfferer(const QString &peerId) const;
    bool isReady(const QString &peerId) const;
    bool isAllowed(const QString &peerId) const;
    PeerPointer peer(const QString &peerId, const QUuid &tag) const;
    PeerPointer open(const QString &peerId);
    void connect(const QString &peerId);
    QCoro::Task<> sendOffer(QString peerId, QUuid tag);
    void accept(const QString &peerId, const std::optional<VideoDescription> &description);
    QCoro::Task<> applyAnswer(VideoDescription description, QString peerId, QUuid tag);
    void answer(const QString &peerId, const std::optional<VideoDescription> &description);
    // Whether the member's offer must wait for its turn (then it waits), or is taken now.
    bool holdOffer(const QString &peerId, const VideoDescription &offer, QList<VideoCandidate> &early);
    void takeHeldOffer(const QString &peerId);
    // A new link for the peer, answering `offer`; the link it had goes first.
    void takeOffer(const QString &peerId, const VideoDescription &offer, QList<VideoCandidate> early);
    // The member's next offer is taken at once; one waiting for its turn is dropped.
    void forgetOfferPace(const QString &peerId);
    void forgetOfferPaces();
    // As forgetOfferPace(), but an offer waiting for its turn is taken now.
    void restartOfferPace(const QString &peerId);
    QCoro::Task<> sendAnswer(QString peerId, VideoDescription remote, QUuid tag);
    void addCandidate(const QString &peerId, const std::optional<VideoCandidate> &candidate);
    void linkInterrupted(const QString &peerId, const QUuid &tag, bool interrupted);
    // A link that ended without a word from its peer: closed, and offered again later
    // while the peer is still there to take it.
    void lose(const QString &peerId);
    void reoffer(const QString &peerId);
    void cancelReoffer(const QString &peerId);
    void cancelReoffers();
    // Links to people no longer in the shared session end, and what is kept of people
    // outside it is trimmed to the latest kMaxOutsiders.
    void leaveDeparted();
    void noteOutsider(const QString &peerId);
    void trimOutsiders();
    // Marks `finished` and stops `waiting` once the session has settled.
    static QCoro::Task<> signalSettled(QPointer<VideoSession> self, std::shared_ptr<bool> finished,
                                       QPointer<QEventLoop> waiting);
    void flush(Peer &peer);
    void videoArrived(std::shared_ptr<VideoTrackHandle> track, const QString &peerId, const QUuid &tag);
    void close(const QString &peerId);
    void closeAll();
    void feed(const QString &peerId);
    void feedAll();
    void setConsent(const QString &peerId, Consent consent);
    void signal(const QString &peerId, VideoSignalBody body);
    void send(VideoOutgoing message, RefusalHandler onRefusal = {});
    static QCoro::Task<> deliver(QPointer<VideoSession> self, std::optional<JoinableTask<>> previous,
                                 VideoOutgoing message, RefusalHandler onRefusal);
    // One message on the socket: a refusal goes to `onRefusal`, any other failure is logged.
    static QCoro::Task<> push(QPointer<VideoSession> self, VideoOutgoing message, RefusalHandler onRefusal);
    // "bye" to the sender of an offer that cannot be taken, within the limits.
    void turnAway(const QString &peerId);
    // Sends the goodbyes waiting for people outside the session, one at a time.
    static QCoro::Task<> sendStrangerByes(QPointer<VideoSession> self);
    void run(std::function<QCoro::Task<>()> operation);
    static QCoro::Task<> runOne(QPointer<VideoSession> self, QUuid key, std::function<QCoro::Task<>()> operation);
    // Lets the code that queued a task finish before the task acts, as a task queued on
    // the main thread would.
    static QCoro::Task<> nextTurn();
    // After the end of `previous` (its failure ignored), or on the next turn without one.
    static QCoro::Task<> after(std::optional<JoinableTask<>> previous);
    // One step of an offer or answer: its value (std::monostate for a step without one), or
    // nothing when the session went meanwhile or the step failed (negotiationFailed).
    template <typename T>
    QCoro::Task<std::optional<typename Captured<T>::Stored>> negotiate(QString step, QCoro::Task<T> task,
                                                                       QString peerId, QUuid tag);
    // A failed offer or answer step: logged, and the link closed if it is still current.
    void negotiationFailed(const QString &step, const std::exception_ptr &error, const QString &peerId,
                           const QUuid &tag);

    std::optional<VideoConfig> m_config;
    std::optional<QString> m_sessionKey;
    bool m_isCameraOn = false;
    bool m_isStartingCamera = false;
    bool m_isPublic = false;
    QList<Tile> m_tiles;
    std::optional<QString> m_cameraError;
    std::optional<VideoElsewhere> m_elsewhere;
    QMap<QString, VideoMemberMark> m_marks;

    UserDefaults &m_defaults;
    const VideoEngineFactory m_makeEngine;
    const Scheduler m_scheduler;
    const ContinuousNow m_now;
    std::shared_ptr<VideoEngine> m_engine;

    std::optional<QString> m_currentUserId;
    QMap<QString, QString> m_members;
    // Ordered containers: walks go in ascending id order.
    std::set<QString> m_peersOn;
    QMap<QString, PeerState> m_peerStates;
    std::map<QString, PeerPointer> m_peers;
    // Candidates from ready peers without a link yet, in arrival order: their offer is
    // still on its way.
    std::map<QString, QList<VideoCandidate>> m_early;
    // Announced ids outside the shared session, the oldest announcement first.
    QList<QString> m_outsiders;
    QList<QString> m_tileOrder;
    bool m_showedPiP = false;

    std::int64_t m_cameraRun = 0;
    std::optional<JoinableTask<>> m_cameraStart;
    Cancel m_startTimer;
    std::optional<JoinableTask<>> m_outbox;
    std::map<QUuid, JoinableTask<>> m_work;

    // Offers that cannot be taken, answered within limits. Members' goodbyes keep their
    // place in the one chain; the goodbyes to anyone else wait in a lane of their own
    // (at most kMaxByesPerInterval, one each), which never holds up the chain: a crowd of
    // strangers must not delay a member's negotiation.
    VideoByeLimit m_membersTurnedAway{kMaxByesPerInterval};
    VideoByeLimit m_strangersTurnedAway{kMaxByesPerInterval};
    std::deque<QString> m_strangerByes;
    std::optional<JoinableTask<>> m_strangerLane;

    struct Reoffer {
        // Offers made again since the peer's last link that brought video.
        int count = 0;
        Cancel timer;
    };
    std::map<QString, Reoffer> m_reoffers;

    struct OfferPace {
        // Offers taken since the member's last link that brought video.
        int taken = 0;
        ContinuousInstant lastTaken;
        // The latest offer that came before its turn, with the candidates sent after it.
        std::optional<VideoDescription> held;
        QList<VideoCandidate> heldCandidates;
        Cancel turn;
    };
    std::map<QString, OfferPace> m_offerPaces;
    // Set by a lobby join with video until the camera's "on" next goes out: peers may still
    // count the user as on from before the join, and that announcement withdraws first.
    bool m_staleForPeers = false;
};
