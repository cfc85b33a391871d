#pragma once

#include "Platform/Signposts.h"
#include "Networking/Wire/AnyCodable.h"
#include "Networking/Channel/ChannelTimings.h"
#include "Networking/Channel/ConnectSupervision.h"
#include "Networking/Channel/ConnectionState.h"
#include "Networking/Channel/FrameReadingThread.h"
#include "Networking/Channel/PhoenixError.h"
#include "Networking/Channel/PhoenixMessage.h"
#include "Networking/Channel/PhoenixSocketProtocol.h"
#include "Networking/Channel/SyncWatchdog.h"
#include "Networking/Channel/VideoChannelObserver.h"
#include "Networking/Presence/PresenceObserver.h"
#include "Networking/Presence/PresenceStore.h"
#include "Networking/Presence/SessionPresenceObserver.h"
#include "Networking/Presence/SnapshotSync.h"
#include "Networking/Transport/UpgradeRequest.h"
#include "Networking/Transport/WebSocketTransport.h"
#include "Platform/Desktop/ApplicationActivation.h"
#include "Platform/CancelToken.h"
#include "Platform/Completion.h"
#include "Platform/JoinableTask.h"
#include "Platform/ContinuousNow.h"
#include "Platform/ProcessActivity.h"
#include "Platform/Scheduler.h"
#include "Platform/Desktop/SleepWakeSource.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// The application's one client of the service's realtime channel: a single WebSocket
// speaking the Phoenix channels protocol (frames [join_ref, ref, topic, event, payload]),
// on which "lobby:general" carries presence and every session action.
//
// The connection manager adds "lobby:general" to the desired channels, calls connect()
// and joins the lobby; the socket then keeps the connection: a lost connection is
// reconnected with back-off (2, 4, 8, 16, 32, then every 60 s, without limit) and the
// desired channels are joined again. A connection that ends before it has held (the lobby's
// picture taken from its sync's reply, or a minute up) counts as a failed attempt: the
// back-off goes on growing.
// Only a refused token or a refused build stops the retries, and the matching hook tells
// the application.
//
// The connection heals itself in escalating steps: a heartbeat unanswered for a whole
// period declares the connection lost; waking from sleep replaces a connection that was
// open or being opened; a channel the service errors, closes or refuses is rejoined on the
// same connection after 1, 2, 5, then every 10 s; the supervisor reconnects a lobby that
// is wanted, not live for 30 s and not making progress; the sync watchdog rejoins a lobby
// silent for 150 s, reconnects it 45 s later, and reconnects after three failed syncs in
// a row. While the socket holds or tries to hold a connection it holds a process activity.
//
// Two generations keep late completions harmless: the connection generation names the
// current transport (results of any other are dropped), and the reconnect generation
// names the connection generation the one running reconnect loop works for.
//
// The socket also keeps the lobby's presence: it merges what the service pushes into its
// presence store, asks for a complete picture ("sync") after every lobby join, every
// 60 s, when the network comes back and when the application becomes active, and tells
// its observers after every change: all presence observers first, then all session
// observers, each kind in the order it registered. Video negotiation on the lobby goes to
// one weakly held video observer.
//
// Main thread only. Collaborators (transport factory, schedulers, clock, network monitor,
// activation hook) come in through the constructor so tests run against a fake transport
// in virtual time.
class PhoenixSocket : public QObject, public PhoenixSocketProtocol {
    Q_OBJECT
    Q_PROPERTY(ConnectionState connectionState READ connectionState NOTIFY connectionStateChanged)

public:
    static inline const QString kLobbyTopic = QStringLiteral("lobby:general");

    static constexpr std::chrono::milliseconds kReplyTimeout{10'000};
    static constexpr std::chrono::milliseconds kDefaultHandshakeTimeout{5'000};
    // How long after the last large frame (and lobby picture) freed memory is handed back.
    static constexpr std::chrono::milliseconds kMemoryReturnDelay{20'000};
    // Frames from this size on are read off the main thread (FrameReadingThread), and
    // measured for the heap a picture in them takes. Smaller ones, every frame of a lobby
    // of a few hundred people, are read at once: a millisecond or two at most.
    static constexpr qsizetype kLargeFrameBytes = 64 * 1024;
    static constexpr std::chrono::milliseconds kConnectRequestTimeout{60'000};

    using MakeTransport = std::function<std::shared_ptr<WebSocketTransport>(const UpgradeRequest &request)>;
    // Run on the main thread when a reconnect is refused; awaited before the loop ends.
    using RefusalHook = std::function<QCoro::Task<>()>;
    using Response = AnyCodable::Object;

    struct Dependencies {
        // Empty: makeSocketTransport.
        MakeTransport makeTransport;
        // Reply time-outs, the handshake's time-out and the back-off sleeps. Empty: the
        // continuous clock.
        Scheduler scheduler;
        // Empty: ContinuousClock::now.
        ContinuousNow now;
        // The periodic sync's timer. Empty: the continuous clock's repeating timer.
        Scheduler repeatingScheduler;
        // Made each time periodic sync starts. Empty: the system's reachability.
        MakeNetworkPathMonitor makePathMonitor;
        // Empty: the application object's activation.
        ObserveActivation observeActivation;
        // Periods and limits of the self-healing; the application's by default.
        ChannelTimings timings{};
        // Null: logind on the system bus.
        std::shared_ptr<SleepWakeSource> sleepWake{};
        // Null: ProcessActivity::shared(). Must outlive the socket.
        ProcessActivity *processActivity = nullptr;
    };

    explicit PhoenixSocket(QObject *parent = nullptr);
    explicit PhoenixSocket(Dependencies dependencies, QObject *parent = nullptr);
    ~PhoenixSocket() override;

    PhoenixSocket(const PhoenixSocket &) = delete;
    PhoenixSocket &operator=(const PhoenixSocket &) = delete;

    // --- Connection lifecycle

    ConnectionState connectionState() const { return m_connectionState; }

    // Opens the connection (closing an existing one first) and returns once the handshake
    // proved it live. Joins nothing. Throws PhoenixError: invalidResponse when no URL can
    // be formed, unauthorised (401/403 on the upgrade), upgradeRequired (426), timeout or
    // connectionFailed from the handshake, superseded when another connect replaced this
    // one meanwhile.
    QCoro::Task<> connect(QUrl url, std::optional<QString> token);
    // Closes on request: no reconnect follows until the next connect(), and the URL and
    // token of the last connect are forgotten. Never fails.
    QCoro::Task<> disconnect();
    // Declares the current connection dead: its transport is abandoned and the reconnect
    // loop takes over.
    void connectionLost(const PhoenixError &error);

    // True while a reconnect loop owns the current connection.
    bool isReconnecting() const;

    void setOnUnauthorised(RefusalHook hook) { m_onUnauthorised = std::move(hook); }
    void setOnUpgradeRequired(RefusalHook hook) { m_onUpgradeRequired = std::move(hook); }
    // Replaces the transport factory; meant for before the first connect.
    void setMakeTransport(MakeTransport makeTransport);

    void setHandshakeTimeout(std::chrono::milliseconds timeout) { m_handshakeTimeout = timeout; }

    // Topics joined again after every connect; a topic stays across disconnects.
    const std::set<QString> &desiredChannels() const { return m_desiredChannels; }
    void addDesiredChannel(const QString &topic) { m_desiredChannels.insert(topic); }
    // Topics whose join went out on the current connection, and their join references.
    const std::set<QString> &joinedChannels() const { return m_joinedChannels; }
    const std::map<QString, QString> &channelJoinRefs() const { return m_channelJoinRefs; }
    int reconnectionAttempt() const { return m_reconnectionAttempt; }
    std::optional<QUrl> lastURL() const { return m_lastURL; }

    // --- Self-healing

    bool isSupervising() const { return m_supervision.isRunning(); }
    const SyncWatchdog &syncWatchdog() const { return m_syncWatchdog; }
    // Whether a rejoin of the topic is waiting for its delay.
    bool hasScheduledRejoin(const QString &topic) const { return m_rejoinTasks.contains(topic); }
    // Rejoin attempts made since the topic's last "ok" reply.
    int rejoinAttempts(const QString &topic) const;
    // The reaction to the machine waking from sleep.
    void handleWake();
    // A large frame is being read off the main thread; the transport is read further once
    // it has been handled.
    bool isReadingFrame() const { return m_frameBeingRead.has_value(); }

    // --- Channels, pushes and replies

    // Adds the topic to the desired channels and sends its join; returns without waiting
    // for the reply. Throws notConnected without a running transport, or the send's error.
    QCoro::Task<> joinChannel(QString topic);
    // Forgets the topic and sends its leave; failures are only logged.
    QCoro::Task<> leaveChannel(QString topic);
    // Sends one frame as one text frame. Throws notConnected without a transport,
    // JsonCodingError when the payload cannot be written, or the transport's error.
    QCoro::Task<> sendMessage(PhoenixMessage message);
    // A push without reply on a joined topic.
    QCoro::Task<> push(QString topic, QString event, AnyCodable::Object payload);
    // A push on a joined topic that waits up to 10 s for its reply.
    QCoro::Task<Response> pushWithReply(QString topic, QString event, AnyCodable::Object payload);
    // Stores a waiter under `ref`, sends `message` with `send` and returns the reply's
    // response; fails with timeout after `timeout`, or with the send's error.
    QCoro::Task<Response> sendAwaitingReply(PhoenixMessage message, QString ref, std::chrono::milliseconds timeout,
                                            std::function<QCoro::Task<>(PhoenixMessage)> send);
    // Fails every waiting push with notConnected.
    void cancelPendingReplies();
    std::size_t pendingReplyCount() const { return m_pendingReplies.size(); }

    // --- PhoenixSocketProtocol

    QCoro::Task<AnyCodable::Object> push(QString event, AnyCodable::Object payload,
                                         std::optional<QUuid> pomoId) override;
    QCoro::Task<> setAway(bool away) override;

    // --- Presence, snapshot sync and observers

    // What presence says about the lobby right now.
    const PresenceStore &presence() const { return m_presence; }

    // Asks the service for a complete presence picture, unless the connection is not up,
    // the lobby is not joined or a request is already out (its reply will serve).
    void requestSnapshot();
    // The ref of the "sync" push whose reply is awaited.
    const std::optional<QString> &pendingSyncRef() const { return m_snapshotSync.pendingRef; }
    void setSnapshotTimeout(std::chrono::milliseconds timeout) { m_snapshotSync.timeout = timeout; }

    // Sign-out, after disconnect(): the away wish, the lobby's people and the signed-in
    // user's id are forgotten, and the observers are told of the empty lobby.
    void forgetPresence();

    // Whether a transport is up and running.
    bool hasRunningTransport() const { return isTransportRunning(); }
    // Pushes the user's own status ("presence_update") without awaiting a reply; a failure
    // is logged and dropped.
    QCoro::Task<> updatePresence(PresenceState state);

    // --- Away state

    // What the app wants the service to hold, and what the service acknowledged on the
    // current lobby join.
    bool awayWanted() const { return m_away.wanted; }
    bool awaySent() const { return m_away.sent; }
    bool hasAwayFlight() const { return m_away.flight.isRunning(); }

    // Held weakly, in the order of first registration; registering again keeps the place.
    // The observer hears the current state at once, every time it registers.
    // clang-format off
    template <typename T>
        requires std::derived_from<T, QObject> && std::derived_from<T, PresenceObserver>
    void observePresence(T *observer)
    {
        addPresenceObserver(static_cast<QObject *>(observer), static_cast<PresenceObserver *>(observer));
    }
    template <typename T>
        requires std::derived_from<T, QObject> && std::derived_from<T, SessionPresenceObserver>
    void observeSession(T *observer)
    {
        addSessionObserver(static_cast<QObject *>(observer), static_cast<SessionPresenceObserver *>(observer));
    }
    // clang-format on
    // Live and released observers still listed (released ones go at the next registration).
    std::size_t presenceObserverCount() const { return m_observers.size(); }
    std::size_t sessionObserverCount() const { return m_sessionObservers.size(); }

    // --- Video

    // The one video observer, held weakly and replaced by the next call; while none is set
    // (or it is gone) video traffic and the join's video section are dropped.
    // clang-format off
    template <typename T>
        requires std::derived_from<T, QObject> && std::derived_from<T, VideoChannelObserver>
    void setVideoObserver(T *observer)
    {
        m_videoObserver = {QPointer<QObject>(static_cast<QObject *>(observer)),
                           static_cast<VideoChannelObserver *>(observer)};
    }
    // clang-format on
    void clearVideoObserver() { m_videoObserver = {}; }

    // --- Connect request and handshake

    // The upgrade request for the service URL: path ending in "/websocket", query exactly
    // vsn=2.0.0, 60 s time-out, "x-app-build" and, with a token, "x-auth-token". Throws
    // PhoenixError::invalidResponse when no usable URL results.
    static UpgradeRequest connectRequest(const QUrl &url, const std::optional<QString> &token);
    // The form in which a connect URL is logged: without query or password.
    static QString loggableURL(const std::optional<QUrl> &url);
    // Pings the transport; returns when the pong arrives, throws connectionFailed when the
    // ping reports an error, timeout when `within` passes first.
    static QCoro::Task<> awaitPong(std::shared_ptr<WebSocketTransport> transport, std::chrono::milliseconds within,
                                   Scheduler scheduler);
    // A refused upgrade becomes unauthorised (401, 403) or upgradeRequired (426); anything
    // else keeps the handshake's own error.
    static PhoenixError handshakeError(const PhoenixError &error,
                                       const std::optional<WebSocketTransport::UpgradeResponse> &response);
    // The application's transport: our own WebSocket client.
    static std::shared_ptr<WebSocketTransport> makeSocketTransport(const UpgradeRequest &request);

signals:
    void connectionStateChanged(ConnectionState state);

private:
    struct PendingReply {
        QString topic;
        Completion<Response> waiter;
        std::uint64_t serial = 0;
    };

    // Lifecycle (PhoenixSocket.cpp)
    void setConnectionState(ConnectionState state);
    void logTransition(ConnectionState from) const;
    void armReceive(const std::shared_ptr<WebSocketTransport> &transport, std::uint64_t generation);
    void handleReceiveResult(std::uint64_t generation, WebSocketTransport::ReceiveResult result);
    void handleFailure(std::uint64_t generation, std::exception_ptr error);
    QCoro::Task<> handleConnectionFailure(std::exception_ptr error, std::uint64_t generation);
    void releaseTransport();
    bool isTransportRunning() const;

    // Handshake (PhoenixSocketHandshake.cpp)
    QCoro::Task<> performHandshake(std::shared_ptr<WebSocketTransport> transport);
    void beginConnectInterval();
    void endConnectInterval();

    // Channels and dispatch (PhoenixSocketChannels.cpp)
    QString nextRef();
    void handleFrame(const QByteArray &bytes);
    void frameWasRead(const FrameReadingThread::Reading &reading);
    void handleMessage(const std::optional<PhoenixMessage> &message, const std::exception_ptr &error);
    // Freed memory goes back kMemoryReturnDelay after the last large frame.
    void scheduleMemoryReturn();
    void dispatch(const PhoenixMessage &message);
    bool isStale(const PhoenixMessage &message) const;
    void handleReply(const PhoenixMessage &message);
    void handleJoinReply(const PhoenixMessage &message);
    void logSendFailure(const QString &what, const std::exception_ptr &error) const;
    void failConnectBeforeTransport(bool requestUnbuildable);

    // Reconnect (PhoenixSocketReconnect.cpp)
    QCoro::Task<> attemptReconnect(std::uint64_t generation);
    QCoro::Task<> backOff();
    // Connects again and joins the wanted channels.
    QCoro::Task<> connectAndRejoin(QUrl url);
    std::chrono::milliseconds backoffDelay(int attempt) const;
    // The connection has held (its sync's picture taken): its loss starts the back-off afresh.
    void noteConnectionHeld();

    // Heartbeat, wake and process activity (PhoenixSocketHeartbeat.cpp)
    void startHeartbeat();
    void stopHeartbeat();
    void sendHeartbeat();
    void observeWake();
    void updateAppNapActivity();
    void endAppNapActivity();

    // Supervision and sync watchdog (PhoenixSocketSupervision.cpp)
    void startSupervising();
    void stopSupervising();
    void superviseTick(ContinuousInstant now);
    bool wantsLobby() const;
    bool lobbyIsLive(ContinuousInstant now) const;
    bool isProgressing(ContinuousInstant now) const;
    void noteSent();
    void noteConnectAttemptStarted();
    void noteFrameReceived();
    void noteBackoffEnds(ContinuousInstant endsAt);
    // Heard now, not rejoined, no errors.
    void renewSyncWatchdog();
    void handleSyncError(const PhoenixMessage &message);
    // True when it acted: the sync timer then skips its own work.
    bool escalateIfSilent();

    // Channel failure and rejoin (PhoenixSocketRejoin.cpp)
    void handleChannelFailure(const PhoenixMessage &message);
    void handleJoinRefusal(const PhoenixMessage &message);
    bool isCurrentJoin(const PhoenixMessage &message) const;
    void dropChannelForRejoin(const QString &topic);
    void scheduleRejoin(const QString &topic);
    QCoro::Task<> rejoin(QString topic, CancelToken cancel);
    void cancelScheduledRejoins();
    void cancelScheduledRejoin(const QString &topic);
    void clearRejoinAttempts(const QString &topic);

    // Away state (PhoenixSocketAway.cpp)
    struct AwayState {
        JoinableTask<> flight;
        CancelToken flightCancel;
        bool sent = false;
        bool wanted = false;
    };
    // After every "ok" to a lobby join: nothing counts as told on the new join.
    void restoreAwayState();
    // The running flight, a new one, or nothing when the service holds the wish or the
    // lobby is not joined.
    std::optional<JoinableTask<>> startAwayFlight();
    void cancelAwayFlight();
    QCoro::Task<> pushAwayUntilSettled(CancelToken cancel);
    QCoro::Task<> sendAway(bool away);
    std::optional<QString> lobbyJoinRef() const;

    // Video routing (PhoenixSocketVideo.cpp)
    struct WeakVideoObserver {
        QPointer<QObject> object;
        VideoChannelObserver *value = nullptr;
    };
    // Null while none is set or it is gone.
    VideoChannelObserver *videoObserver() const;
    // After every "ok" to the lobby's join, with its reply.
    void notifyVideoJoin(const PhoenixMessage &reply);
    // "video_state", "video_signal" and "video_elsewhere" frames.
    void handleVideoPush(const PhoenixMessage &message);
    void notifyVideoChannelReset();

    // Snapshot sync (PhoenixSocketSnapshot.cpp)
    void observeActivation();
    void startSnapshotSync();
    void stopSnapshotSync();
    void armSnapshotTimeout(const QString &ref, const QString &joinRef);
    void cancelSnapshotRequest();
    void handleSnapshotReply(const PhoenixMessage &message);
    void handlePresenceState(const PhoenixMessage &message);
    // Takes in a complete picture, then returns the memory a large one leaves freed.
    void replacePresence(PresenceEntryMap entries);
    void handlePresenceDiff(PresenceDiff diff, const PresenceCuts &cuts);
    // One line for what was cut or refused to stay within PresenceBounds, the first time
    // each kind happens on a join of the lobby. `what` names the frame ("picture", "change").
    // False when the frame was refused and must be dropped.
    bool acceptWithinBounds(const char *what, const PresenceCuts &cuts);
    void reportOverflow(const PresenceStore::Overflow &overflow);
    enum class PresenceOverrun : unsigned { RefusedPeople = 1, RefusedRecords = 2, Trimmed = 4, LeftOut = 8 };
    // Whether `kind` is new on this join of the lobby; it is not afterwards.
    bool firstOnThisJoin(PresenceOverrun kind);
    void handleOwnPomoPush(const AnyCodable &payload);
    void notifyOwnPomo(const AnyCodable &pomo);
    void handlePathReport(quint64 generation, bool satisfied);
    void awaitSnapshot();

    // Observers (PhoenixSocketObservers.cpp)
    struct WeakPresenceObserver {
        QPointer<QObject> object;
        PresenceObserver *value = nullptr;
    };
    struct WeakSessionObserver {
        QPointer<QObject> object;
        SessionPresenceObserver *value = nullptr;
    };
    void addPresenceObserver(QObject *object, PresenceObserver *observer);
    void addSessionObserver(QObject *object, SessionPresenceObserver *observer);
    void setCurrentUserId(const QString &userId);
    void notifyObservers();
    void notifyLobbyDidJoin();

    ConnectionState m_connectionState;
    std::set<QString> m_joinedChannels;
    std::set<QString> m_desiredChannels;
    std::optional<QString> m_pendingHeartbeatRef;
    SignpostInterval m_connectInterval;
    RefusalHook m_onUnauthorised;
    RefusalHook m_onUpgradeRequired;
    std::shared_ptr<WebSocketTransport> m_webSocketTask;
    // Let go of, to be dropped on the next turn of the event loop.
    std::vector<std::shared_ptr<WebSocketTransport>> m_retiredTransports;
    MakeTransport m_makeTransport;
    Scheduler m_scheduler;
    // Hands freed memory back once large pictures have stopped coming.
    Cancel m_memoryReturn;
    // The heap the last large picture took with the frame that brought it, kept resident
    // when freed memory goes back: the next picture's records are written into it.
    std::size_t m_pictureBytes = 0;
    // A large picture was taken in by the frame being handled.
    bool m_tookLargePicture = false;
    // The large frame off the main thread: its reading's ticket, the connection it came on,
    // and the heap before it was read.
    struct FrameBeingRead {
        quint64 ticket;
        std::uint64_t generation;
        std::size_t heapBefore;
    };
    std::optional<FrameBeingRead> m_frameBeingRead;
    FrameReadingThread m_frameReader;
    ContinuousNow m_now;
    std::chrono::milliseconds m_handshakeTimeout = kDefaultHandshakeTimeout;
    qint64 m_messageRef = 0;
    // Message ref of each join whose reply has not come → its topic.
    std::map<QString, QString> m_pendingJoinRefs;
    // Counts on across connections that end before they have held (a sync's picture taken
    // or heldAfter up): each of those succeeded, but a lobby whose picture always ends the
    // connection would otherwise be fetched again every first back-off for ever.
    int m_reconnectionAttempt = 0;
    // When the current connection opened; none while there is none.
    std::optional<ContinuousInstant> m_connectedAt;
    std::map<QString, QString> m_channelJoinRefs;
    std::optional<QUrl> m_lastURL;
    std::optional<QString> m_lastToken;
    bool m_closedDeliberately = false;
    std::uint64_t m_connectionGeneration = 0;
    std::optional<std::uint64_t> m_reconnectGeneration;
    std::map<QString, PendingReply> m_pendingReplies;
    std::uint64_t m_replySerial = 0;
    // Cancelled when the socket goes, so its sleeps end instead of outliving it.
    CancelToken m_lifetime;

    ChannelTimings m_timings;
    Cancel m_heartbeatTimer;
    std::shared_ptr<SleepWakeSource> m_sleepWake;
    Cancel m_wakeObservation;
    ProcessActivity *m_processActivity = nullptr;
    // The process activity held while the state is not disconnected.
    std::optional<ProcessActivity::Token> m_appNapToken;
    ConnectSupervision m_supervision;
    SyncWatchdog m_syncWatchdog;
    // Per topic: rejoin attempts since its last "ok" reply, and the waiting rejoin.
    std::map<QString, int> m_rejoinAttempts;
    std::map<QString, CancelToken> m_rejoinTasks;

    PresenceStore m_presence;
    // Kinds of PresenceBounds overruns already logged on this join of the lobby.
    unsigned m_presenceBoundsLogged = 0;
    SnapshotSync m_snapshotSync;
    Scheduler m_repeatingScheduler;
    MakeNetworkPathMonitor m_makePathMonitor;
    ObserveActivation m_observeActivation;
    // Ends the activation observation.
    Cancel m_activeObservation;
    std::vector<WeakPresenceObserver> m_observers;
    std::vector<WeakSessionObserver> m_sessionObservers;

    AwayState m_away;
    WeakVideoObserver m_videoObserver;
};
