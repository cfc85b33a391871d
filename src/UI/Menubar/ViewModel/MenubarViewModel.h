#pragma once

#include "Models/LobbyPresence.h"
#include "Models/SessionMember.h"
#include "Models/SessionMemberRoster.h"
#include "Models/SessionState.h"
#include "Networking/Presence/SessionPresenceObserver.h"
#include "Platform/CancelToken.h"
#include "Platform/Captured.h"
#include "Platform/Generation.h"
#include "Platform/Scheduler.h"
#include "Services/HostedPomo.h"
#include "Services/TaskOutcomePrompt.h"
#include "UI/Menubar/ViewModel/BreakCycle.h"
#include "UI/Menubar/ViewModel/FollowedPomo.h"
#include "UI/Menubar/ViewModel/JoinReply.h"
#include "UI/Menubar/ViewModel/JoinTarget.h"
#include "UI/Menubar/ViewModel/MenubarPresentationState.h"
#include "UI/Menubar/ViewModel/MenubarViewModelHost.h"
#include "Models/PodBreak.h"
#include "Models/PodMember.h"
#include "UI/Menubar/ViewModel/PodFollowing.h"
#include "UI/Menubar/ViewModel/PodReadyCheck.h"
#include "UI/Menubar/StatusItem/StatusItemPresentation.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <chrono>

#include <qcoro/qcorotask.h>

#include <concepts>
#include <functional>
#include <memory>
#include <optional>

class PhoenixSocketProtocol;
class RecentObjectives;
class UserDefaults;

Q_DECLARE_METATYPE(SessionState)
Q_DECLARE_METATYPE(SessionMember)

// The state behind the dropdown panel: which screen it shows, the mirrored timer, the
// user's place in a session, errors and the member roster (published to QML), and the
// bookkeeping of the session operations and the own break cycle.
//
// Every write of a published property notifies, also when the value is unchanged, and the
// reactions tied to a property (re-anchoring the panel, the session-state follow-up) run
// on every write too: the views and the controller rely on hearing each assignment.
//
// The operations are spread over several files by concern: this class's state and timer
// mirror (MenubarViewModel.cpp), the task question and the roster
// (MenubarViewModelRoster.cpp), the own break cycle (MenubarViewModelBreaks.cpp), the
// screens and the follower timer (MenubarViewModelScreens.cpp), joining and following
// (MenubarViewModelJoining.cpp), leaving and presence (MenubarViewModelLobby.cpp), pods
// (MenubarViewModelPods.cpp) and the task label (MenubarViewModelTaskLabel.cpp).
//
// Main thread only.
class MenubarViewModel : public QObject, public SessionPresenceObserver {
    Q_OBJECT
    Q_PROPERTY(bool isTimerRunning READ isTimerRunning NOTIFY isTimerRunningChanged)
    Q_PROPERTY(double timeRemaining READ timeRemaining NOTIFY timeRemainingChanged)
    Q_PROPERTY(double timerDuration READ timerDuration NOTIFY timerDurationChanged)
    Q_PROPERTY(QString sessionName READ sessionName CONSTANT)
    Q_PROPERTY(double completedDuration READ completedDuration NOTIFY completedDurationChanged)
    Q_PROPERTY(QString completedObjective READ completedObjective NOTIFY completedObjectiveChanged)
    Q_PROPERTY(MenubarPresentationState::Value presentationState READ presentationState NOTIFY presentationStateChanged)
    // A number once a completion was recorded, else null.
    Q_PROPERTY(QVariant todaySessionCount READ todaySessionCountValue NOTIFY todaySessionCountChanged)
    Q_PROPERTY(bool isJoining READ isJoining NOTIFY isJoiningChanged)
    Q_PROPERTY(int themeVersion READ themeVersion NOTIFY themeVersionChanged)
    Q_PROPERTY(QVariant pendingUpdateVersion READ pendingUpdateVersionValue NOTIFY pendingUpdateVersionChanged)
    Q_PROPERTY(SessionState sessionState READ sessionState NOTIFY sessionStateChanged)
    Q_PROPERTY(bool offersBreak READ offersBreak NOTIFY offersBreakChanged)
    Q_PROPERTY(RecentObjectives *recentObjectives READ recentObjectives CONSTANT)
    Q_PROPERTY(QVariant pendingJoin READ pendingJoinValue NOTIFY pendingJoinChanged)
    Q_PROPERTY(QVariant taskLabelError READ taskLabelErrorValue NOTIFY taskLabelErrorChanged)
    Q_PROPERTY(QVariant joinError READ joinErrorValue NOTIFY joinErrorChanged)
    Q_PROPERTY(QList<SessionMember> sessionMembers READ sessionMembers NOTIFY sessionMembersChanged)
    Q_PROPERTY(bool showsAllSessionMembers READ showsAllSessionMembers NOTIFY showsAllSessionMembersChanged)
    // The own timer's plain values, as last mirrored (no following or break measured in).
    // Every write stores all three values before it notifies, and notifies only what changed:
    // the timer's tick moves the remaining time (and the progress) alone.
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString timeRemainingText READ timeRemainingText NOTIFY timeRemainingChanged)

public:
    using WallClock = std::function<QDateTime()>;
    using SocketProvider = std::function<PhoenixSocketProtocol *()>;
    using OpenURL = std::function<void(const QUrl &)>;
    using HostedPomoReader = std::function<std::optional<HostedPomo>()>;
    using TimerUpdate = std::function<void(const StatusItemPresentation::Pomo &)>;

    // What the view model reaches outside itself; every member has a working default.
    struct Environment {
        // Holds the recent objectives. Null: the standard user defaults.
        UserDefaults *userDefaults = nullptr;
        // Empty: the current time in UTC.
        WallClock now;
        // The one-second break and follower ticks. Empty: on the continuous clock.
        Scheduler repeatingScheduler;
        // Empty: the shared connection manager's socket.
        SocketProvider socketProvider;
        // Empty: the desktop's handler.
        OpenURL openURL;
        // The service whose web pages openPeople() and openHistory() open. Empty: the
        // build's service origin.
        QUrl serviceOrigin;
    };

    static constexpr int kObjectiveLimit = 200;
    static constexpr int kNameLimit = 100;
    // How early, on this machine's clock, a followed pomo may leave presence and still count
    // as run out rather than left. The service drops it up to half a second after its end,
    // and the follower tick sees the end up to a second late; the rest covers a clock a few
    // seconds off the service's. A host who ends the session sooner than this before its end
    // still sends the followers away as having left.
    static constexpr std::chrono::seconds kFollowedEndAllowance{5};

    explicit MenubarViewModel(QObject *parent = nullptr);
    explicit MenubarViewModel(Environment environment, QObject *parent = nullptr);
    ~MenubarViewModel() override;

    // --- Published state ---
    bool isTimerRunning() const { return m_isTimerRunning; }
    double timeRemaining() const { return m_timeRemaining; }
    double timerDuration() const { return m_timerDuration; }
    QString sessionName() const { return m_sessionName; }
    double completedDuration() const { return m_completedDuration; }
    QString completedObjective() const { return m_completedObjective; }
    MenubarPresentationState::Value presentationState() const { return m_presentationState; }
    std::optional<int> todaySessionCount() const { return m_todaySessionCount; }
    bool isJoining() const { return m_isJoining; }
    int themeVersion() const { return m_themeVersion; }
    std::optional<QString> pendingUpdateVersion() const { return m_pendingUpdateVersion; }
    // The service refuses this build: nothing connects until the latest version is installed.
    bool isBuildRefused() const { return m_isBuildRefused; }
    const SessionState &sessionState() const { return m_sessionState; }
    bool offersBreak() const { return m_offersBreak; }
    RecentObjectives *recentObjectives() const { return m_recentObjectives.get(); }
    std::optional<JoinTarget> pendingJoin() const { return m_pendingJoin; }
    std::optional<QString> taskLabelError() const { return m_taskLabelError; }
    std::optional<QString> joinError() const { return m_joinError; }
    QList<SessionMember> sessionMembers() const { return m_sessionMembers; }
    bool showsAllSessionMembers() const { return m_showsAllSessionMembers; }

    QVariant todaySessionCountValue() const;
    QVariant pendingUpdateVersionValue() const;
    QVariant pendingJoinValue() const;
    QVariant taskLabelErrorValue() const;
    QVariant joinErrorValue() const;

    void setCompletedDuration(double seconds);
    void setCompletedObjective(const QString &objective);
    // Re-anchors the panel.
    void setPresentationState(MenubarPresentationState::Value state);
    void setTodaySessionCount(std::optional<int> count);
    void setIsJoining(bool joining);
    void setPendingUpdateVersion(std::optional<QString> version);
    void setBuildRefused(bool refused);
    // Runs the session-state follow-up with the previous value.
    void setSessionState(SessionState state);
    void setOffersBreak(bool offers);
    void setPendingJoin(std::optional<JoinTarget> target);
    void setTaskLabelError(std::optional<QString> message);
    void setJoinError(std::optional<QString> message);
    // Re-anchors the panel.
    void setSessionMembers(QList<SessionMember> members);
    // Re-anchors the panel.
    void setShowsAllSessionMembers(bool showsAll);

    // --- Wiring by the controller ---
    // clang-format off
    template <typename T>
        requires std::derived_from<T, QObject> && std::derived_from<T, MenubarViewModelHost>
    void setController(T *controller)
    {
        m_controllerObject = static_cast<QObject *>(controller);
        m_controller = static_cast<MenubarViewModelHost *>(controller);
    }
    // clang-format on
    // The owning controller while it lives; null before it is set and once it is gone.
    MenubarViewModelHost *controller() const { return m_controllerObject ? m_controller : nullptr; }
    void setOnTimerUpdate(TimerUpdate onTimerUpdate) { m_onTimerUpdate = std::move(onTimerUpdate); }
    // Installs the prompt's on-cleared callback, which re-anchors the panel.
    void setTaskOutcome(TaskOutcomePrompt *prompt);
    TaskOutcomePrompt *taskOutcome() const { return m_taskOutcome.data(); }
    void setHostedPomo(HostedPomoReader reader);
    std::optional<HostedPomo> hostedPomo() const { return m_hostedPomo(); }
    PhoenixSocketProtocol *socket() const { return m_socketProvider(); }

    // --- Timer mirror and completion ---
    // Stores the three values; a timer that starts running brings the dropdown back to its
    // start screen, and any change of the running flag re-anchors the panel.
    void updateTimerState(bool isRunning, double remaining, double duration);
    // Following or on a break: measured to the state's end; otherwise the mirrored value.
    double displayedTimeRemaining() const;
    double displayedTimerDuration() const;
    // 0 to 1 of the displayed timer; 0 while its duration is 0.
    double displayedProgress() const;
    // "%d:%02d" of the displayed remaining time, cut to whole seconds; minutes not capped.
    QString displayedTimeRemainingText() const;
    // A pomo (own or followed) ran out: the task question, the completion record, the
    // time-up screen, and the break cycle's count.
    void timerDidComplete(double duration);
    void updateCompletionStats(int sessionCount);
    void forgetCompletion();

    // --- Session ---
    // From idle or a break, hosts a session with the objective; a host or follower state
    // is written back unchanged.
    void startOwnSession(const QString &objective);
    // The service no longer holds the pomo hosted here.
    void hostedPomoEndedElsewhere();
    void showIdle();
    // The sign-out erase: timers, retries, breaks, following, errors and the question are
    // reset, the session state returns to idle and the recent objectives are removed.
    // Sends nothing.
    void forgetUser();

    // --- Task question and roster ---
    // Opens the question for the pomo hosted here, while hosting.
    void askHostedTaskOutcome();
    // Rebuilds the roster of the current session from the lobby.
    void updateSessionMembers();
    void toggleSessionMembers();

    // --- Own break cycle ---
    // Counts an own pomo, then starts or offers a break.
    void pomoDidComplete(bool own, const QString &taskLabel);
    void takeOfferedBreak();
    // Starts an own break, from idle only.
    void startBreak();
    // Ends an own break early; a pod break or any other state is left alone.
    void endBreak();
    // (Re)starts the one-second break tick.
    void startBreakTimer();
    // Updates the break's display or ends it.
    void breakTick(const QDateTime &at);
    void forgetBreaks();
    const BreakCycle &breakCycle() const { return m_breakCycle; }

    // The text without control and format characters (Cc, Cf), cut to its first `limit`
    // Unicode scalars.
    static QString clippedText(const QString &text, int limit);

    // --- Screens and the follower timer ---
    void showTaskDeclaration();
    void showMenu();
    // The summary once today's count is known, else the start screen.
    void dismissTimeUp();
    // The service's people and history pages, in the browser.
    void openPeople();
    void openHistory();
    // Asks about the hosted pomo, then stops hosting; any follower timer stops too.
    void stopOwnSession();
    // Mirrors the followed session (or break) into the timer and starts the one-second tick.
    void activateFollowerTimer(double totalDuration);
    void followerTick();
    // Opens the question for the user's own follower pomo, while following.
    void askFollowedTaskOutcome();

    // --- Joining and following ---
    // Remembers the session to join and opens the task declaration.
    void showJoinDeclaration(const JoinTarget &target);
    // Joins the pending session with the typed task; the failure's message goes to
    // joinError while the same session is still pending. Rethrows every failure.
    QCoro::Task<> joinPending(QString taskLabel);
    // Checks the request, asks the service ("join_pomo") and follows the session it
    // answers with. Throws SessionError, or the channel's failure. While hosting or
    // following it returns at once and sends nothing.
    QCoro::Task<> joinSession(QString pomoId, QString hostName, QString objective, QDateTime endTime,
                              double totalDuration);

    // --- Leaving and presence ---
    // Leaves the pod, or stops following and tells the service ("leave_pomo"); a failed
    // leave is retried at every lobby update until the service lets go.
    QCoro::Task<> leaveSession();
    // Ends following here at once; sends nothing.
    void stopFollowing();
    // The followed session ran out: completes it with the user's own focus time.
    void completeFollowing(double duration);
    void lobbyDidJoin() override;
    void lobbyDidUpdate(const LobbyPresence &lobby) override;
    void ownPomoDidUpdate(const std::optional<PresenceState> &row) override;

    // --- Pods ---
    // Leaves the pod at once and tells the service ("leave_pod"), retried like a leave.
    QCoro::Task<> leavePod();
    void endPodBreak();
    // The pod's host and break from the lobby, the pod-break state, and the ready check.
    void updatePod(const LobbyPresence &lobby);
    void retryPodLeaves();
    // The row follows a session of a pod the user has left.
    bool isLeavingPod(const PresenceState &row, const LobbyPresence &lobby) const;
    QList<PodMemberStatus> memberStatuses(const QList<PodMember> &members, const LobbyPresence &lobby) const;
    void setReadyCheck(PodReadyCheck *check) { m_readyCheck = check; }
    PodReadyCheck *readyCheck() const { return m_readyCheck.data(); }
    const PodFollowing &pod() const { return m_pod; }

    // --- Task label ---
    // Asks the service to relabel the user's own pomo ("set_task_label") and shows the
    // label it answers with; true when it was applied. A failure sets taskLabelError.
    QCoro::Task<bool> setTaskLabel(QString text);

    // --- Own timer through the controller, the lock, the mirrored timer's plain values ---
    // Start or stop the user's own timer through the controller; nothing without one.
    QCoro::Task<> startTimer(double duration, std::optional<QString> taskLabel);
    QCoro::Task<> stopTimer();
    // Flips the hosted session's lock; any other state is written back unchanged, so the
    // session-state follow-up runs either way.
    Q_INVOKABLE void toggleLock();
    // 0 to 1 of the mirrored timer; 0 while its duration is 0.
    double progress() const;
    // "%d:%02d" of the mirrored remaining time, cut to whole seconds.
    QString timeRemainingText() const;

    // Read by the session operations.
    const QHash<QString, bool> &pendingLeaves() const { return m_pendingLeaves; }
    const std::optional<FollowedPomo> &followed() const { return m_followed; }
    const std::optional<LobbyPresence> &lobby() const { return m_lobby; }
    const QSet<QString> &finishedPomoIds() const { return m_finishedPomoIds; }

signals:
    void isTimerRunningChanged();
    void timeRemainingChanged();
    void timerDurationChanged();
    void progressChanged();
    void completedDurationChanged();
    void completedObjectiveChanged();
    void presentationStateChanged();
    void todaySessionCountChanged();
    void isJoiningChanged();
    void themeVersionChanged();
    void pendingUpdateVersionChanged();
    void isBuildRefusedChanged();
    void sessionStateChanged();
    void offersBreakChanged();
    void pendingJoinChanged();
    void taskLabelErrorChanged();
    void joinErrorChanged();
    void sessionMembersChanged();
    void showsAllSessionMembersChanged();
    // The pod the user is in changed (pod().hostId): it comes with presence, session or not.
    void podHostChanged();

private:
    void themeDidChange();
    void sessionStateReaction(const SessionState &old);
    // The break cycle's part of every session-state change.
    void sessionStateDidChange(const SessionState &old);
    void ownBreakDidEnd();
    void pushBreakEvent(const QString &event, std::optional<int> durationSeconds);
    void stopBreakTimer();
    void stopFollowerTimer();
    void reportTimer(const StatusItemPresentation::Pomo &pomo);
    void repositionPanel();
    std::optional<QString> sessionMemberKey() const;
    QDateTime now() const { return m_now(); }

    // Joining and following.
    void validateJoinRequest(const QDateTime &endTime, double totalDuration);
    QCoro::Task<JoinReply> requestJoin(QString rootId, std::optional<QString> taskLabel);
    QCoro::Task<> abandonJoinedRow(QString pomoId, bool inPod);
    double sessionDuration(const QString &rootId, double fallback) const;
    void enterFollowerState(const PresenceState &row, const QString &rootId, const QString &hostFallback,
                            double durationFallback, bool seenInPresence);
    // An end after now and no further ahead than the longest session.
    bool isFollowableEnd(const std::optional<QDateTime> &end) const;
    void startFollowerTimer();
    // Leaving and presence.
    void forgetFollowedPomo();
    std::optional<double> ownFocusTime() const;
    // Pushes on the lobby; the reply, or how the push failed. No socket fails as not connected.
    QCoro::Task<Captured<AnyCodable::Object>> pushForFailure(QString event, AnyCodable::Object payload);
    QCoro::Task<> sendLeave(QString pomoId, bool seen);
    void retryPendingLeaves(const LobbyPresence &lobby);
    void reconcileFollowing(const LobbyPresence &lobby);
    void takeUpOwnRoot(const PresenceState &row);
    void resumeFollowing(const PresenceState &row, const LobbyPresence &lobby);
    void updatePeople(const LobbyPresence &lobby);
    // Pods.
    void joinPod(const QString &hostId);
    QCoro::Task<> sendPodLeave(QString hostId);
    void updatePodHost(const std::optional<PresenceState> &row);
    void setPodHost(const std::optional<QString> &hostId);
    void updateBreakState(const std::optional<PodBreak> &podBreak, const LobbyPresence &lobby);
    void enterPodBreak(const PodBreak &podBreak);
    // Task label.
    QCoro::Task<PresenceState> requestTaskLabel(std::optional<QString> label);
    std::optional<QString> ownPomoId() const;
    // The user's own pomo in the lobby while it follows nobody: the session the user hosts.
    std::optional<QString> hostedRootInLobby() const;

    // Published, in the order the dropdown documents them.
    bool m_isTimerRunning = false;
    double m_timeRemaining = 0;
    double m_timerDuration = 0;
    QString m_sessionName = QStringLiteral("Focus Session");
    double m_completedDuration = 0;
    QString m_completedObjective;
    MenubarPresentationState::Value m_presentationState = MenubarPresentationState::Idle;
    std::optional<int> m_todaySessionCount;
    bool m_isJoining = false;
    int m_themeVersion = 0;
    std::optional<QString> m_pendingUpdateVersion;
    bool m_isBuildRefused = false;
    SessionState m_sessionState;
    bool m_offersBreak = false;
    std::unique_ptr<RecentObjectives> m_recentObjectives;
    std::optional<JoinTarget> m_pendingJoin;
    std::optional<QString> m_taskLabelError;
    std::optional<QString> m_joinError;
    QList<SessionMember> m_sessionMembers;
    bool m_showsAllSessionMembers = false;

    // Not published.
    QPointer<QObject> m_controllerObject;
    MenubarViewModelHost *m_controller = nullptr;
    TimerUpdate m_onTimerUpdate;
    SocketProvider m_socketProvider;
    OpenURL m_openURL;
    QUrl m_serviceOrigin;
    std::optional<FollowedPomo> m_followed;
    QPointer<TaskOutcomePrompt> m_taskOutcome;
    HostedPomoReader m_hostedPomo;
    QSet<QString> m_finishedPomoIds;
    std::optional<LobbyPresence> m_lobby;
    SessionMemberRoster m_memberRoster;
    bool m_ownPomoArrivedThisJoin = false;
    // Pomo id → whether the user's own presence row has shown that pomo since the leave failed.
    QHash<QString, bool> m_pendingLeaves;
    QSet<QString> m_leavesInFlight;
    std::optional<CancelToken> m_leaveRetry;
    BreakCycle m_breakCycle;
    PodFollowing m_pod;
    Cancel m_followerTimer;
    std::optional<QDateTime> m_lastJoinTime;

    WallClock m_now;
    Scheduler m_repeatingScheduler;

    // The session operations' own.
    QPointer<PodReadyCheck> m_readyCheck;
    // Advanced by the sign-out erase: pushes still out then leave the next account's
    // bookkeeping alone.
    Generation m_userGeneration;
};
