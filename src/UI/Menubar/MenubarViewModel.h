#pragma once

#include "Models/LobbyPresence.h"
#include "Models/SessionMember.h"
#include "Models/SessionMemberRoster.h"
#include "Models/SessionState.h"
#include "Platform/CancelToken.h"
#include "Platform/Scheduler.h"
#include "Services/HostedPomo.h"
#include "Services/TaskOutcomePrompt.h"
#include "UI/Menubar/BreakCycle.h"
#include "UI/Menubar/FollowedPomo.h"
#include "UI/Menubar/JoinTarget.h"
#include "UI/Menubar/MenubarPresentationState.h"
#include "UI/Menubar/MenubarViewModelHost.h"
#include "UI/Menubar/PodFollowing.h"
#include "UI/Menubar/StatusItemPresentation.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariant>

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
// (MenubarViewModelRoster.cpp), the own break cycle (MenubarViewModelBreaks.cpp).
//
// Main thread only.
class MenubarViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isTimerRunning READ isTimerRunning NOTIFY isTimerRunningChanged)
    Q_PROPERTY(double timeRemaining READ timeRemaining NOTIFY timeRemainingChanged)
    Q_PROPERTY(double timerDuration READ timerDuration NOTIFY timerDurationChanged)
    Q_PROPERTY(QString sessionName READ sessionName CONSTANT)
    Q_PROPERTY(double completedDuration READ completedDuration NOTIFY completedDurationChanged)
    Q_PROPERTY(QString completedObjective READ completedObjective NOTIFY completedObjectiveChanged)
    Q_PROPERTY(MenubarPresentationState::Value presentationState READ presentationState NOTIFY
                   presentationStateChanged)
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
    };

    static constexpr int kObjectiveLimit = 200;
    static constexpr int kNameLimit = 100;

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
    template <typename T>
        requires std::derived_from<T, QObject> && std::derived_from<T, MenubarViewModelHost>
    void setController(T *controller)
    {
        m_controllerObject = static_cast<QObject *>(controller);
        m_controller = static_cast<MenubarViewModelHost *>(controller);
    }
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

    // Read by the session operations.
    const std::optional<FollowedPomo> &followed() const { return m_followed; }
    const std::optional<LobbyPresence> &lobby() const { return m_lobby; }
    const QSet<QString> &finishedPomoIds() const { return m_finishedPomoIds; }

signals:
    void isTimerRunningChanged();
    void timeRemainingChanged();
    void timerDurationChanged();
    void completedDurationChanged();
    void completedObjectiveChanged();
    void presentationStateChanged();
    void todaySessionCountChanged();
    void isJoiningChanged();
    void themeVersionChanged();
    void pendingUpdateVersionChanged();
    void sessionStateChanged();
    void offersBreakChanged();
    void pendingJoinChanged();
    void taskLabelErrorChanged();
    void joinErrorChanged();
    void sessionMembersChanged();
    void showsAllSessionMembersChanged();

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
};
