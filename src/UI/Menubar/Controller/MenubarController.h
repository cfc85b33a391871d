#pragma once

#include "Activity/ActivityObserver.h"
#include "Activity/ActivityState.h"
#include "Models/User.h"
#include "Models/UserList.h"
#include "Networking/Account/SignOutParticipant.h"
#include "Networking/Presence/PresenceObserver.h"
#include "Notifications/NotificationManager.h"
#include "Platform/ContinuousNow.h"
#include "Platform/JoinableTask.h"
#include "Platform/Scheduler.h"
#include "Platform/Desktop/SleepWakeSource.h"
#include "Preferences/EndOfPomoStyle.h"
#include "Preferences/PreferencesManager.h"
#include "Statistics/UserDataEraser.h"
#include "Statistics/StatisticsManager.h"
#include "Statistics/DailyStats.h"
#include "UI/Menubar/Controller/MenubarControl.h"
#include "UI/Menubar/Panel/MenubarPanelHosting.h"
#include "UI/Menubar/Panel/MenubarPanelContent.h"
#include "UI/Menubar/ViewModel/MenubarViewModel.h"
#include "UI/Menubar/ViewModel/PodReadyCheck.h"
#include "UI/Menubar/ViewModel/MenubarViewModelHost.h"
#include "UI/Menubar/StatusItem/StatusItemPresentation.h"
#include "Updates/AppUpdater.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ActivityMonitor;
class EndOfPomoHandling;
class OutsideClickMonitoring;
class PiPPresenter;
class PhoenixSocket;
class PhoenixSocketProtocol;
class PomoManager;
class QMessageBox;
class StatusItemButton;
class TaskOutcomePrompt;

// The hub of the tray application: it owns the tray item, the dropdown panel with its view
// model, the end-of-pomo card, the outside-click monitor, the activity monitor and the
// countdown of the user's own pomo. It draws the tray item, opens and closes the panel,
// starts and stops the own pomo through the pomo manager, completes it, takes up or drops
// the user's own pomo that presence reports, follows whether a friend is focusing, reports
// idle and away to the service, asks before quitting, and does the sign-out duties.
//
// The own pomo is measured on the continuous clock, like the pomo manager's, so the
// countdown, the completion and the manager agree across a suspend and a change of the
// wall clock; recorded times come from the wall clock.
//
// The pieces it drives on screen come from injected factories; a missing factory means
// that piece is absent and the operations that need it do nothing. Main thread only.
class MenubarController : public QObject,
                          public MenubarControl,
                          public MenubarViewModelHost,
                          public SignOutParticipant,
                          public PresenceObserver,
                          public ActivityObserver {
    Q_OBJECT

public:
    using WallClock = std::function<QDateTime()>;
    using GetSocket = std::function<PhoenixSocketProtocol *()>;

    struct Factories {
        std::function<std::unique_ptr<StatusItemButton>()> statusItem;
        std::function<std::unique_ptr<MenubarPanelHosting>(const MenubarPanelContent &)> panel;
        // Gets ready, while nobody waits, what making the panel would otherwise wait for,
        // and calls `ready` on the main thread once it is done; `ready` may never come when
        // the panel was made meanwhile. Asked once, kPanelPreparationDelay after set-up,
        // unless the panel was made by then; the panel itself is made, hidden, after
        // `ready` (at once without this factory).
        std::function<void(std::function<void()> ready)> preparePanel;
        // Given what to call for a click outside the panel and the tray item.
        std::function<std::unique_ptr<OutsideClickMonitoring>(std::function<void()> onOutsideClick)>
            outsideClickMonitor;
        // Given the view model and the end-of-pomo style, asked at every completion.
        std::function<std::unique_ptr<EndOfPomoHandling>(MenubarViewModel &, std::function<EndOfPomoStyle()> style)>
            endOfPomo;
        // The pod ready card for the default ready check. Without it the check asks
        // through the notification alone.
        std::function<std::shared_ptr<PodReadyPresenting>()> podReadyPresenter;
        // The picture-in-picture presenter, made once with the remaining-time text.
        std::function<std::unique_ptr<PiPPresenter>(std::function<std::optional<QString>()> remaining)> pipPresenter;
    };

    // What the controller reaches outside itself. Every member but the notification
    // manager has a working default.
    struct Dependencies {
        // Null: an in-memory pomo manager of the controller's own; nothing of it is durable.
        PomoManager *pomoManager = nullptr;
        NotificationManager *notificationManager = nullptr;
        PreferencesManager *preferences = nullptr;
        StatisticsManager *statisticsManager = nullptr;
        AppUpdater *updater = nullptr;
        // Erases what the settings hold of the user at sign-out; null: nothing beyond the
        // statistics and the view model.
        UserDataEraser *userDataEraser = nullptr;
        // The socket for away reports. Empty: the shared connection manager's.
        GetSocket getSocket;
        // The realtime client to observe presence on and ask for snapshots; none without
        // one. Empty: the shared connection manager's, when its socket is one.
        std::function<PhoenixSocket *()> realtimeClient;
        // Whether a sign-out runs. Empty: the shared account manager's.
        std::function<bool()> isSigningOut;
        WallClock now;
        ContinuousNow continuousNow;
        // Repeating, for the own-pomo tick. Empty: on the continuous clock.
        Scheduler scheduleTick;
        // One-shot, for the friend re-check. Empty: on the continuous clock.
        Scheduler scheduleFriendCheck;
        // One-shot, for the panel's preparation after set-up and each of its steps (at a
        // zero delay: after the events already waiting, such as a click). Empty: on the
        // continuous clock.
        Scheduler schedulePanelPreparation;
        // Empty: an activity monitor on the system's idle sources.
        std::function<std::unique_ptr<ActivityMonitor>()> makeActivityMonitor;
        // Leaves video at the end of the user's activity and returns once its goodbyes went
        // out. Empty: there is no video to leave.
        std::function<QCoro::Task<>()> endVideoParticipation;
        // Handed to the view model (its clock, ticks and socket).
        MenubarViewModel::Environment viewModel;
        // Runs the quit question `alert` until it is answered or withdrawn. Empty:
        // Question::ask.
        std::function<void(QMessageBox &alert)> askQuit;
        // Makes the pod ready check, given the fallback notification. Empty: one on the
        // system's idle time that shows the factories' pod ready card, else notifies.
        std::function<std::unique_ptr<PodReadyCheck>(PodReadyCheck::Notify)> makeReadyCheck;
        // Ends the application. Empty: QCoreApplication::quit().
        std::function<void()> terminate;
        Factories factories;
    };

    explicit MenubarController(Dependencies dependencies, QObject *parent = nullptr);
    ~MenubarController() override;

    // Builds the tray item, the activity monitor, the view model, the panel and the rest;
    // once, at launch.
    QCoro::Task<> setup();

    // --- MenubarControl ---
    bool isPanelShown() const override { return m_isPanelShown; }
    void showPanel() override;
    void showPanelFromTrayClick() override;
    void hidePanel() override;
    void requestQuit() override;
    bool hasStatusItem() const override { return bool(m_statusItem); }
    void popUpStatusMenu(QMenu &menu) override { showStatusMenu(menu); }

    // A tray click that arrives within this long of the panel hiding on lost activation
    // is the same click: the tray took the activation before telling us of the click.
    static constexpr std::chrono::milliseconds kClickAfterHideGuard{300};
    // Past the start-up's own work: the launch task, the keychain and the first connection.
    static constexpr std::chrono::milliseconds kPanelPreparationDelay{3000};
    // The service runs the own pomo out on its own clock and reports it gone. A report this
    // close before the end here, or any time after it, is that end (a clock a little ahead
    // of this one, a tick here not yet come), not the pomo ended on another device.
    static constexpr std::chrono::seconds kServiceEndGrace{5};

    void handleMenubarClick();
    void showStatusMenu(QMenu &menu);

    // --- MenubarViewModelHost ---
    void repositionPanelIfNeeded() override;
    void render(std::optional<StatusItemPresentation::Pomo> pomo = std::nullopt) override;
    bool sessionShared() const override { return m_sessionShared; }
    void setSessionShared(bool shared) override { m_sessionShared = shared; }
    bool sessionOnBreak() const override { return m_sessionOnBreak; }
    void setSessionOnBreak(bool onBreak) override { m_sessionOnBreak = onBreak; }
    PreferencesManager *preferences() const override { return m_preferences.data(); }
    QCoro::Task<> startTimer(double duration, std::optional<QString> taskLabel) override;
    QCoro::Task<> stopTimer() override;
    void sessionDidComplete(double duration) override;
    void adoptHostedPomo(const PresenceState &row) override;
    void endHostedPomo(const std::optional<PresenceState> &row) override;
    EndOfPomoHandling *endOfPomo() const override { return m_endOfPomo.get(); }

    // The remaining time the picture-in-picture panel shows: while following a session,
    // on a break or with the own timer running; none otherwise.
    static std::optional<QString> pipRemainingText(const MenubarViewModel &viewModel);

    // Builds the record of a completed pomo, stores it and answers today's totals.
    static DailyStats recordCompletedSession(double duration, StatisticsManager &statistics, const WallClock &now);

    // --- PresenceObserver ---
    void presenceDidUpdate(const UserList &friends) override;
    void presenceDidUpdate(const UserList &friends, bool hasSnapshot) override;
    void userDidJoin(const User &) override { }
    void userDidLeave(const User &) override { }

    // --- ActivityObserver ---
    void activityStateDidChange(ActivityState state) override;

    // --- SignOutParticipant ---
    QCoro::Task<> beginActivity() override;
    void markUserDataForErasure() override;
    QCoro::Task<> endActivity() override;
    QCoro::Task<> eraseUserData() override;

    // --- State ---
    MenubarViewModel *viewModel() const { return m_viewModel.get(); }
    StatusItemButton *statusItem() const { return m_statusItem.get(); }
    ActivityMonitor *activityMonitor() const { return m_activityMonitor.get(); }
    TaskOutcomePrompt *taskOutcome() const { return m_taskOutcome.get(); }
    bool isTimerRunning() const { return m_isTimerRunning; }
    double timerDuration() const { return m_timerDuration; }
    bool friendFocusing() const { return m_friendFocusing; }
    ActivityState activityState() const { return m_activityState; }
    const StatusItemPresentation::Pomo &pomoDisplay() const { return m_pomoDisplay; }
    void setOnSettingsTapped(std::function<void()> action) { m_onSettingsTapped = std::move(action); }

    // The last completion's task; invalid before the first.
    const JoinableTask<> &completion() const { return m_completion; }

private:
    void createPanel();
    void ensurePanel();
    // The panel's warm-up after set-up, one step per turn of the event loop, each only if
    // nothing made the panel before it.
    void schedulePanelWarmUp(std::chrono::milliseconds delay, void (MenubarController::*step)());
    void preparePanel();
    void buildPanelAhead();
    void openPanel(MenubarPanelHosting::Opening opening);
    void updateTimerDisplay();
    // The own pomo ran out (the pomo manager has completed it): the countdown stops, the
    // view model and the completion task take it from there.
    void finishOwnPomo();
    void cancelTick();
    void evaluateFriendFocusing();
    void outsideClick();
    void updateTapped();
    void withdrawMootQuitQuestion();
    std::optional<double> secondsLeft() const;
    static QCoro::Task<> completionTask(QPointer<MenubarController> self, double duration);
    static QCoro::Task<> reportAway(JoinableTask<> previous, GetSocket getSocket, bool away, SleepHold sleepHold);

    std::unique_ptr<PomoManager> m_ownedPomoManager;
    PomoManager *m_pomoManager = nullptr;
    QPointer<NotificationManager> m_notificationManager;
    QPointer<PreferencesManager> m_preferences;
    QPointer<StatisticsManager> m_statisticsManager;
    QPointer<AppUpdater> m_updater;
    QPointer<UserDataEraser> m_userDataEraser;
    GetSocket m_getSocket;
    std::function<PhoenixSocket *()> m_getRealtimeClient;
    PhoenixSocket *m_realtimeClient = nullptr;
    std::function<bool()> m_isSigningOut;
    WallClock m_now;
    ContinuousNow m_continuousNow;
    Scheduler m_scheduleTick;
    Scheduler m_scheduleFriendCheck;
    Scheduler m_schedulePanelPreparation;
    std::function<std::unique_ptr<ActivityMonitor>()> m_makeActivityMonitor;
    std::function<QCoro::Task<>()> m_endVideoParticipation;
    MenubarViewModel::Environment m_viewModelEnvironment;
    std::function<void(QMessageBox &)> m_askQuit;
    std::function<std::unique_ptr<PodReadyCheck>(PodReadyCheck::Notify)> m_makeReadyCheck;
    std::function<void()> m_terminate;
    Factories m_factories;

    std::unique_ptr<StatusItemButton> m_statusItem;
    bool m_isTimerRunning = false;
    bool m_isPanelShown = false;
    // While it waits for its answer.
    QPointer<QMessageBox> m_quitQuestion;
    std::optional<ContinuousInstant> m_hiddenByOutsideClickAt;
    std::unique_ptr<ActivityMonitor> m_activityMonitor;
    std::unique_ptr<TaskOutcomePrompt> m_taskOutcome;
    std::unique_ptr<MenubarViewModel> m_viewModel;
    std::unique_ptr<PodReadyCheck> m_readyCheck;
    std::unique_ptr<MenubarPanelHosting> m_panel;
    std::function<void()> m_onSettingsTapped;
    std::unique_ptr<EndOfPomoHandling> m_endOfPomo;
    std::unique_ptr<PiPPresenter> m_pipPresenter;
    ActivityState m_activityState = ActivityState::Active;
    std::unique_ptr<OutsideClickMonitoring> m_eventMonitor;
    Cancel m_cancelFriendCheck;
    Cancel m_cancelPanelPreparation;
    bool m_friendFocusing = false;
    UserList m_friendPresence;
    StatusItemPresentation::Pomo m_pomoDisplay = StatusItemPresentation::Pomo::stopped();
    bool m_sessionShared = false;
    bool m_sessionOnBreak = false;
    Cancel m_cancelTick;
    // On the continuous clock.
    std::optional<ContinuousInstant> m_endTime;
    double m_timerDuration = 0;
    // The dropdown's pomo length, read from the settings when the panel is built.
    double m_panelPomoDuration = 1500;
    JoinableTask<> m_completion;
    JoinableTask<> m_awaySync;
};
