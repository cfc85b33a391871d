/*
 * Joins the tray item, the dropdown panel, the view model and the user's own countdown. setup()
 * makes the tray item and the view model with its helpers and schedules the panel for later;
 * ensurePanel() makes the panel for whichever caller comes first. startTimer() sets m_endTime, and
 * each tick works out the time left from it and passes that to the tray item and the view model,
 * until finishOwnPomo() or stopTimer() clears it. The destructor cancels what is still scheduled
 * before it takes the pieces down.
 */
#include "UI/Menubar/Controller/MenubarController.h"

#include "Activity/ActivityMonitor.h"
#include "Activity/SystemIdleTimeSource.h"
#include "Logging/Logger.h"
#include "Networking/Account/OAuthManager.h"
#include "Networking/Channel/PhoenixSocket.h"
#include "Notifications/NotificationManager.h"
#include "Platform/Scheduling.h"
#include "Platform/Spawn.h"
#include "Preferences/PreferencesManager.h"
#include "Services/InMemoryOutboxStorage.h"
#include "Services/PomoManager.h"
#include "Services/SessionOutbox.h"
#include "Services/TaskOutcomePrompt.h"
#include "Statistics/UserDataEraser.h"
#include "Services/WebSocketManager.h"
#include "Statistics/StatisticsManager.h"
#include "UI/Menubar/EndOfPomo/EndOfPomoHandling.h"
#include "UI/Menubar/Panel/MenubarPanelHosting.h"
#include "UI/Menubar/Panel/OutsideClickMonitoring.h"
#include "UI/Menubar/ViewModel/PodReadyPresenting.h"
#include "UI/PiP/PiPPresenter.h"
#include "UI/Menubar/ViewModel/QuitConfirmation.h"
#include "UI/Menubar/StatusItem/StatusItemButton.h"
#include "UI/Windows/Question.h"
#include "Updates/AppUpdater.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace {

const QString kMenubar = QStringLiteral("menubar");

using TimerDisplay = StatusItemPresentation::Pomo;

// Gives whole nanoseconds that fit into 64 bits: the limit of 1.0e9 s becomes 1.0e18 ns, below the
// largest qint64 of about 9.2e18. For example, 1500 s gives 1.5e12 ns.
std::chrono::nanoseconds clampedDuration(double seconds)
{
    // Far beyond any pomo, and well inside what the clock can add.
    constexpr double kLongest = 1.0e9;
    return std::chrono::nanoseconds(qint64(std::llround(std::clamp(seconds, -kLongest, kLongest) * 1.0e9)));
}

// Builds the manager for a controller that was given none. The outbox gets a function that looks
// up the shared socket, not the socket itself, so the lookup waits until that function is called.
std::unique_ptr<PomoManager> fallbackPomoManager()
{
    auto outbox = std::make_unique<SessionOutbox>(
        std::make_shared<InMemoryOutboxStorage>(),
        []() -> PhoenixSocketProtocol * { return &WebSocketManager::shared().phoenixSocket(); },
        SessionOutbox::kDefaultCapacity, SessionOutbox::kDefaultRetryDelay);
    return std::make_unique<PomoManager>(std::move(outbox));
}

bool answeredQuit(const QMessageBox &alert)
{
    // The default button stands for quitting, so the alert has to be built that way. The first
    // test matters when no button was clicked: without it, an alert that has no default button
    // either would compare null with null and count as a yes.
    return alert.clickedButton() && alert.clickedButton() == static_cast<QAbstractButton *>(alert.defaultButton());
}

} // namespace

// The clocks, the schedulers, the quit question and the termination get a default when the
// dependencies leave them empty, so later calls need no test. The ready-check maker and the
// factories get none and are tested before use.
MenubarController::MenubarController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_notificationManager(dependencies.notificationManager)
    , m_preferences(dependencies.preferences)
    , m_statisticsManager(dependencies.statisticsManager)
    , m_updater(dependencies.updater)
    , m_userDataEraser(dependencies.userDataEraser)
    , m_getSocket(dependencies.getSocket ? std::move(dependencies.getSocket)
                                         : GetSocket([] { return &WebSocketManager::shared().phoenixSocket(); }))
    , m_getRealtimeClient(dependencies.realtimeClient ? std::move(dependencies.realtimeClient)
                                                      : std::function<PhoenixSocket *()>(
                                                          [] { return WebSocketManager::shared().phoenixClient(); }))
    , m_isSigningOut(dependencies.isSigningOut ? std::move(dependencies.isSigningOut) : std::function<bool()>([] {
        return OAuthManager::shared().isSigningOut();
    }))
    , m_now(dependencies.now ? std::move(dependencies.now) : WallClock([] { return QDateTime::currentDateTimeUtc(); }))
    , m_continuousNow(dependencies.continuousNow ? std::move(dependencies.continuousNow)
                                                 : ContinuousNow(&ContinuousClock::now))
    , m_scheduleTick(dependencies.scheduleTick ? std::move(dependencies.scheduleTick)
                                               : Scheduling::continuousRepeating())
    , m_scheduleFriendCheck(dependencies.scheduleFriendCheck ? std::move(dependencies.scheduleFriendCheck)
                                                             : Scheduling::continuous())
    , m_schedulePanelPreparation(dependencies.schedulePanelPreparation
                                     ? std::move(dependencies.schedulePanelPreparation)
                                     : Scheduling::continuous())
    , m_makeActivityMonitor(dependencies.makeActivityMonitor ? std::move(dependencies.makeActivityMonitor)
                                                             : std::function<std::unique_ptr<ActivityMonitor>()>(
                                                                 [] { return std::make_unique<ActivityMonitor>(); }))
    , m_endVideoParticipation(std::move(dependencies.endVideoParticipation))
    , m_viewModelEnvironment(std::move(dependencies.viewModel))
    , m_askQuit(dependencies.askQuit ? std::move(dependencies.askQuit)
                                     : std::function<void(QMessageBox &)>([](QMessageBox &alert) {
                                           Question::ask(alert, Question::Opening::Requested);
                                       }))
    , m_makeReadyCheck(std::move(dependencies.makeReadyCheck))
    , m_terminate(dependencies.terminate ? std::move(dependencies.terminate)
                                         : std::function<void()>([] { QCoreApplication::quit(); }))
    , m_factories(std::move(dependencies.factories))
{
    // The class works through m_pomoManager in both cases. m_ownedPomoManager is filled for the
    // fallback alone; a manager passed in is not owned and has to outlive its use here.
    if (dependencies.pomoManager) {
        m_pomoManager = dependencies.pomoManager;
    } else {
        m_ownedPomoManager = fallbackPomoManager();
        m_pomoManager = m_ownedPomoManager.get();
    }
    if (m_statisticsManager)
        m_statisticsManager->setOutbox(&m_pomoManager->outbox());
    if (m_updater) {
        m_updater->onPendingUpdateChange = [self = QPointer<MenubarController>(this)](std::optional<QString> version) {
            if (!self)
                return;
            // The updater may report before setup() has made the view model. Nothing is lost then,
            // because createPanel() reads the pending version itself.
            if (self->m_viewModel)
                self->m_viewModel->setPendingUpdateVersion(version);
            self->render();
            self->repositionPanelIfNeeded();
        };
    }
}

MenubarController::~MenubarController()
{
    // Scheduled callbacks are cancelled first, so that none runs while the members below are being
    // taken down.
    cancelTick();
    if (const Cancel cancel = std::exchange(m_cancelFriendCheck, {}))
        cancel();
    if (const Cancel cancel = std::exchange(m_cancelPanelPreparation, {}))
        cancel();
    // The updater is not owned here and can live on, so it must not keep a function made for this
    // controller.
    if (m_updater)
        m_updater->onPendingUpdateChange = {};
    // The view model's prompt callback and ticks reach it weakly; it goes before the prompt.
    m_eventMonitor.reset();
    m_pipPresenter.reset();
    m_panel.reset();
    m_endOfPomo.reset();
    m_viewModel.reset();
}

std::optional<QString> MenubarController::pipRemainingText(const MenubarViewModel &viewModel)
{
    const SessionState &state = viewModel.sessionState();
    // One of the three is enough for a text: following someone, being on a break or running a
    // timer. With none of them there is no countdown to show.
    if (!state.follower() && !state.onBreak() && !viewModel.isTimerRunning())
        return std::nullopt;
    return viewModel.displayedTimeRemainingText();
}

QCoro::Task<> MenubarController::setup()
{
    Logger::shared().debug(kMenubar, "Setting up menubar...");
    if (m_factories.statusItem)
        m_statusItem = m_factories.statusItem();
    // Gives the tray item its first presentation before the next step makes it visible.
    render();
    if (m_statusItem)
        m_statusItem->setVisible(true);
    // Without a tray nothing of the application shows until one comes.
    if (m_statusItem && m_statusItem->isVisible())
        Logger::shared().info(kMenubar, "Status item visible: true");
    else
        Logger::shared().warning(kMenubar, "Status item visible: false");

    // Started by beginActivity(), once a user is signed in.
    m_activityMonitor = m_makeActivityMonitor();
    if (m_activityMonitor)
        m_activityMonitor->addObserver(this);

    createPanel();
    // With a preparePanel factory the first step loads ahead and schedules the building
    // afterwards; without one, the first step builds the panel directly. Without a panel factory
    // there is nothing to make, so nothing is scheduled.
    if (m_factories.panel)
        schedulePanelWarmUp(kPanelPreparationDelay,
                            m_factories.preparePanel ? &MenubarController::preparePanel
                                                     : &MenubarController::buildPanelAhead);
    // Nothing above is awaited; this statement is what makes the function a coroutine, as its
    // return type needs.
    co_return;
}

void MenubarController::schedulePanelWarmUp(std::chrono::milliseconds delay, void (MenubarController::*step)())
{
    // At most one step waits at a time: a new one replaces the one before it.
    if (const Cancel cancel = std::exchange(m_cancelPanelPreparation, {}))
        cancel();
    // The plain this is valid here because the destructor cancels a step that has not run.
    m_cancelPanelPreparation = m_schedulePanelPreparation(delay, [this, step] {
        // Cleared before the step runs, because preparePanel() may schedule the next step from
        // inside it. Clearing it afterwards would throw away that step's cancel function.
        m_cancelPanelPreparation = {};
        // Without a tray item nothing opens the panel.
        if (!m_panel && m_statusItem)
            (this->*step)();
    });
}

void MenubarController::preparePanel()
{
    // The factory may call back at once or much later, when the controller is gone or an open has
    // already made the panel, so both are tested. The building goes through the scheduler with a
    // delay of 0 ms instead of being called here, since the desktop factory can call back from a
    // status signal of the very component that the panel is built from.
    m_factories.preparePanel([self = QPointer<MenubarController>(this)] {
        if (self && !self->m_panel)
            self->schedulePanelWarmUp(std::chrono::milliseconds(0), &MenubarController::buildPanelAhead);
    });
}

void MenubarController::buildPanelAhead()
{
    ensurePanel();
    // The factory may return no panel, so success is logged only after a look at the member.
    if (m_panel)
        Logger::shared().debug(kMenubar, "Dropdown made ahead of its first open");
}

// Builds the view model and attaches what feeds it; the panel itself is left to ensurePanel(). The
// view model has to come first, as the prompt, the ready check and the socket are all attached to
// it.
void MenubarController::createPanel()
{
    m_viewModel = std::make_unique<MenubarViewModel>(m_viewModelEnvironment);
    MenubarViewModel &viewModel = *m_viewModel;
    viewModel.setController(this);
    viewModel.setPendingUpdateVersion(m_updater ? m_updater->pendingUpdateVersion() : std::nullopt);
    m_taskOutcome = std::make_unique<TaskOutcomePrompt>(m_pomoManager->outbox());
    viewModel.setTaskOutcome(m_taskOutcome.get());
    // Copied to a local so that the function below holds the manager and not the controller.
    PomoManager *pomoManager = m_pomoManager;
    viewModel.setHostedPomo([pomoManager] { return pomoManager->latestPomo(); });
    viewModel.setOnTimerUpdate([self = QPointer<MenubarController>(this)](const TimerDisplay &pomo) {
        if (self)
            self->render(pomo);
    });

    // The settings store holds the length to 300...3600 s, 1500 when unset.
    m_panelPomoDuration = m_preferences ? m_preferences->pomoDuration() : 1500;

    if (m_factories.endOfPomo) {
        // The setting is read when the function is called, not now, so a change made in between
        // counts. Without a controller or preferences the answer is the interrupting style.
        auto style = [self = QPointer<MenubarController>(this)] {
            if (!self || !self->m_preferences)
                return EndOfPomoStyle(EndOfPomoStyle::Interrupting);
            return self->m_preferences->endOfPomoStyle();
        };
        m_endOfPomo = m_factories.endOfPomo(viewModel, std::move(style));
    }

    // Asked shortly before a pod break ends whether the user joins the next block; the
    // notification is its fallback where no card can be shown.
    PodReadyCheck::Notify notify = [manager = m_notificationManager](const QString &hostName) {
        if (manager)
            spawn("Pod ready notification",
                  [manager, hostName] { return manager->showPodReadyNotification(hostName); });
    };
    // A maker from the dependencies takes over the whole check. The presenter factory is asked
    // only without one, and if it is not set the presenter stays null.
    if (m_makeReadyCheck) {
        m_readyCheck = m_makeReadyCheck(std::move(notify));
    } else {
        std::shared_ptr<PodReadyPresenting> presenter =
            m_factories.podReadyPresenter ? m_factories.podReadyPresenter() : nullptr;
        m_readyCheck =
            std::make_unique<PodReadyCheck>(std::move(presenter), std::make_shared<SystemIdleTimeSource>(), Scheduler{},
                                            PodReadyCheck::WallClock{}, m_getSocket, std::move(notify));
    }
    viewModel.setReadyCheck(m_readyCheck.get());

    // The client may be null. Then neither the view model nor the controller is registered, and
    // openPanel() requests no snapshot.
    PhoenixSocket *client = m_getRealtimeClient();
    m_realtimeClient = client;
    // The view model first: the registration hands it the current lobby. Then the socket
    // reports the current friends to the controller at once.
    if (client) {
        client->observeSession(&viewModel);
        client->observePresence(this);
    }

    if (m_factories.pipPresenter) {
        // The text is worked out anew at each request, and the guarded pointer gives no value once
        // the view model is gone.
        m_pipPresenter = m_factories.pipPresenter([model = QPointer<MenubarViewModel>(&viewModel)] {
            return model ? pipRemainingText(*model) : std::nullopt;
        });
    }
}

// The dropdown is made hidden once the start-up's work is over, or by an open that comes
// first: not at launch, where its QML engine and views would double the start-up's work,
// nor at the first open, which would then wait several times as long as later ones.
void MenubarController::ensurePanel()
{
    // Can be called repeatedly: a panel already made is kept, and nothing happens before
    // createPanel() has made the view model.
    if (m_panel || !m_viewModel || !m_factories.panel)
        return;
    MenubarPanelContent content;
    content.viewModel = m_viewModel.get();
    content.pomoDuration = m_panelPomoDuration;
    content.onSettingsTapped = [self = QPointer<MenubarController>(this)] {
        if (self && self->m_onSettingsTapped)
            self->m_onSettingsTapped();
    };
    content.onUpdateTapped = [self = QPointer<MenubarController>(this)] {
        if (self)
            self->updateTapped();
    };
    // When the factory returns null, m_panel stays empty and a later call tries again. The click
    // monitor comes second because the desktop factory makes one only for an existing panel.
    m_panel = m_factories.panel(content);
    if (m_panel && m_factories.outsideClickMonitor) {
        m_eventMonitor = m_factories.outsideClickMonitor([self = QPointer<MenubarController>(this)] {
            if (self)
                self->outsideClick();
        });
    }
}

void MenubarController::updateTapped()
{
    hidePanel();
    if (m_updater)
        m_updater->getLatestVersion();
}

void MenubarController::outsideClick()
{
    // A click that hides nothing must not be noted, or the next click on the tray item could be
    // ignored for no reason.
    if (!m_isPanelShown || !m_panel)
        return;
    hidePanel();
    // Noted for outside clicks alone. handleMenubarClick() uses it to recognise the tray click
    // that has just caused this hide.
    m_hiddenByOutsideClickAt = m_continuousNow();
}

// --- Panel and tray item ---------------------------------------------------------------

std::optional<double> MenubarController::secondsLeft() const
{
    // No value means that no countdown of the user's own is set. The result turns negative once
    // the end has passed, which updateTimerDisplay() takes as due.
    if (!m_endTime)
        return std::nullopt;
    return std::chrono::duration<double>(*m_endTime - m_continuousNow()).count();
}

void MenubarController::showPanel()
{
    openPanel(MenubarPanelHosting::Opening::Elsewhere);
}

void MenubarController::showPanelFromTrayClick()
{
    openPanel(MenubarPanelHosting::Opening::TrayClick);
}

void MenubarController::openPanel(MenubarPanelHosting::Opening opening)
{
    if (Question::bringForward())
        return;
    // The panel is placed by the tray item's frame, so none is built while there is no item.
    if (m_statusItem)
        ensurePanel();
    if (!m_statusItem || !m_panel)
        return;
    // Brings the countdown up to date before the panel shows, so that it does not open with the
    // value of the last tick.
    if (m_viewModel) {
        const SessionState &state = m_viewModel->sessionState();
        if (const SessionState::Follower *follower = state.follower()) {
            // A follower's end is a wall-clock time, so it is compared with m_now() and not with
            // the continuous clock of the own timer. With 12500 ms to go this gives 12.5 s; an end
            // already past gives 0.
            const double remaining = std::max(0.0, double(m_now().msecsTo(follower->endTime)) / 1000.0);
            m_viewModel->updateTimerState(true, remaining, m_viewModel->displayedTimerDuration());
        } else {
            m_viewModel->updateTimerState(m_isTimerRunning, secondsLeft().value_or(0), m_timerDuration);
        }
    }
    // Placed before it is brought up, so that it does not appear at an earlier position first.
    m_panel->positionBelow(m_statusItem->frameOnScreen(), opening);
    m_panel->orderFront();
    m_isPanelShown = true;
    m_hiddenByOutsideClickAt.reset();
    if (m_realtimeClient)
        m_realtimeClient->requestSnapshot();
    // The monitor runs while the panel is open; hidePanel() stops it again.
    if (m_eventMonitor)
        m_eventMonitor->start();
}

// May be called with no panel or with one already hidden; the flag and the monitor end up in the
// same state.
void MenubarController::hidePanel()
{
    if (m_panel)
        m_panel->hide();
    m_isPanelShown = false;
    if (m_eventMonitor)
        m_eventMonitor->stop();
}

// The first click after an outside click uses up the noted time, whether or not that click is
// ignored. A click within kClickAfterHideGuard of the hide is dropped and leaves the panel hidden;
// a later one opens it as usual.
void MenubarController::handleMenubarClick()
{
    // On StatusNotifierItem hosts a click on the item first takes the activation from the
    // panel, which hides it, and only then reaches us: toggling would show it again.
    if (const std::optional<ContinuousInstant> hiddenAt = std::exchange(m_hiddenByOutsideClickAt, std::nullopt);
        hiddenAt && !m_isPanelShown && m_continuousNow() - *hiddenAt < kClickAfterHideGuard)
        return;
    if (m_isPanelShown)
        hidePanel();
    else
        showPanelFromTrayClick();
}

void MenubarController::showStatusMenu(QMenu &menu)
{
    if (!m_statusItem)
        return;
    // Hidden first, so that the panel does not stay open beside the menu.
    hidePanel();
    m_statusItem->popUpMenu(menu);
}

void MenubarController::repositionPanelIfNeeded()
{
    // A hidden panel can be left alone, because openPanel() places it each time.
    if (m_panel && m_panel->isVisible())
        m_panel->repositionIfNeeded();
}

void MenubarController::render(std::optional<TimerDisplay> pomo)
{
    // A call without a value draws the last display again, for instance after the pending update
    // has changed. A value is stored before the tray item is tested, so it is kept even while
    // there is no item.
    if (pomo)
        m_pomoDisplay = *pomo;
    if (!m_statusItem)
        return;
    // Read on every draw, so a changed setting shows at the next tick.
    const TrayStyle style = m_preferences ? m_preferences->trayStyle() : TrayStyle(TrayStyle::Countdown);
    const bool updatePending = m_updater && m_updater->pendingUpdateVersion().has_value();
    m_statusItem->apply(StatusItemPresentation::make(m_activityState, m_pomoDisplay, style, updatePending,
                                                     m_friendFocusing, m_sessionShared, m_sessionOnBreak));
}

// --- Own timer -------------------------------------------------------------------------

void MenubarController::cancelTick()
{
    // The member is emptied before the cancel function runs, so a second call finds nothing to
    // cancel.
    if (const Cancel cancel = std::exchange(m_cancelTick, {}))
        cancel();
}

// The manager is started first and the countdown is set only once that has succeeded, so a failure
// leaves the end time and the display as they were. During a sign-out nothing is started.
QCoro::Task<> MenubarController::startTimer(double duration, std::optional<QString> taskLabel)
{
    if (m_isSigningOut())
        co_return;
    // The controller can be destroyed while this coroutine is suspended, so self is tested after
    // each wait before a member is touched.
    QPointer<MenubarController> self(this);
    PomoManager *pomoManager = m_pomoManager;
    // The pomo manager counts whole minutes; the countdown here keeps the exact seconds.
    const double minutes = std::trunc(duration / 60);
    // 1500 s gives 25 minutes; 90 s gives 1, while the countdown still runs for 90 s. A value that
    // is not finite gives 0, since it has no valid conversion to int. The upper limit of 35791394
    // minutes can still be turned into seconds within an int.
    const int wholeMinutes =
        std::isfinite(minutes) ? int(std::clamp(minutes, 0.0, double(std::numeric_limits<int>::max() / 60))) : 0;
    try {
        co_await pomoManager->startPomo(wholeMinutes, std::move(taskLabel));
    } catch (...) {
        if (self)
            Logger::shared().error(kMenubar,
                                   {"Failed to start pomo: ", priv(Logger::summary(std::current_exception()))});
        co_return;
    }
    if (!self)
        co_return;
    m_isTimerRunning = true;
    m_timerDuration = duration;
    // The end is stored, not a number of ticks, so late or missed ticks do not make the session
    // longer.
    m_endTime = m_continuousNow() + clampedDuration(duration);
    if (m_viewModel)
        m_viewModel->updateTimerState(true, duration, duration);
    // Permission is requested only while the user has not decided yet. The end time is already
    // set, so the wait for an answer counts as session time.
    if (m_notificationManager
        && m_notificationManager->authorizationStatus() == NotificationManager::AuthorizationStatus::NotDetermined) {
        co_await m_notificationManager->requestAuthorization();
        if (!self)
            co_return;
    }
    render(TimerDisplay::running(duration, duration));
    // A start over a running countdown replaces its tick, so that two never run side by side.
    cancelTick();
    // With a tick of 1000 ms, a session of 0.5 s would end half a second late, so durations under
    // one second are checked every 50 ms.
    const auto interval = duration < 1 ? std::chrono::milliseconds(50) : std::chrono::milliseconds(1000);
    m_cancelTick = m_scheduleTick(interval, [self] {
        if (self)
            self->updateTimerDisplay();
    });
}

void MenubarController::updateTimerDisplay()
{
    const std::optional<double> left = secondsLeft();
    if (!left)
        return;
    const double remaining = *left;
    if (remaining <= 0) {
        // The manager gets to complete its session before finishOwnPomo() reports the end to the
        // view model.
        m_pomoManager->completeIfDue();
        finishOwnPomo();
        return;
    }
    render(TimerDisplay::running(remaining, m_timerDuration));
    if (m_viewModel)
        m_viewModel->updateTimerState(m_isTimerRunning, std::max(0.0, remaining), m_timerDuration);
}

void MenubarController::finishOwnPomo()
{
    // From here secondsLeft() has no value, so a further tick would return early. m_timerDuration
    // is kept, because the calls at the end still pass it on.
    m_endTime.reset();
    render(TimerDisplay::completed());
    m_isTimerRunning = false;
    // This can run inside the tick's own callback, so the cancel function has to allow being
    // called from there.
    cancelTick();
    if (m_viewModel)
        m_viewModel->timerDidComplete(m_timerDuration);
    sessionDidComplete(m_timerDuration);
}

QCoro::Task<> MenubarController::stopTimer()
{
    // Comes first, while the countdown and the manager's session are still as they were.
    if (m_viewModel)
        m_viewModel->askHostedTaskOutcome();
    // The countdown ends on screen before the manager is awaited, so the user sees it stop at
    // once. If the manager fails, that is logged and the countdown does not come back.
    m_isTimerRunning = false;
    m_endTime.reset();
    cancelTick();
    if (m_viewModel)
        m_viewModel->updateTimerState(false, 0, 0);
    render(TimerDisplay::stopped());
    QPointer<MenubarController> self(this);
    try {
        co_await m_pomoManager->stopPomo();
    } catch (...) {
        if (self)
            Logger::shared().error(kMenubar,
                                   {"Failed to stop pomo: ", priv(Logger::summary(std::current_exception()))});
    }
}

// --- Quitting --------------------------------------------------------------------------

void MenubarController::requestQuit()
{
    // The question waits in an event loop of its own, where the tray menu still reaches
    // here: the question already open answers this request too, brought back in front.
    if (m_quitQuestion) {
        Question::showOpen();
        return;
    }
    if (m_viewModel && QuitConfirmation::isRequired(*m_viewModel)) {
        hidePanel();
        const std::unique_ptr<QMessageBox> alert = QuitConfirmation::makeAlert();
        // The alert belongs to this call and the member only points to it. It is set before the
        // question opens, so that a second request finds it, and cleared before the alert is
        // destroyed.
        m_quitQuestion = alert.get();
        // The session it speaks of can end while it waits: run out, ended by a sign-out, or
        // ended on another device.
        const QPointer<MenubarController> self(this);
        const QList<QMetaObject::Connection> watches{connect(m_viewModel.get(),
                                                             &MenubarViewModel::isTimerRunningChanged, this,
                                                             &MenubarController::withdrawMootQuitQuestion),
                                                     connect(m_viewModel.get(), &MenubarViewModel::sessionStateChanged,
                                                             this, &MenubarController::withdrawMootQuitQuestion)};
        m_askQuit(*alert);
        // The connections are of use only while the question is open; left in place, each request
        // would add another pair.
        for (const QMetaObject::Connection &watch : watches)
            disconnect(watch);
        // The controller may have been destroyed while the question waited. No member may be
        // touched then, and the answer is dropped.
        if (!self)
            return;
        m_quitQuestion = nullptr;
        if (answeredQuit(*alert))
            m_terminate();
        return;
    }
    m_terminate();
}

void MenubarController::withdrawMootQuitQuestion()
{
    // Called on changes of the timer or the session while the question waits. The question stays
    // open as long as a session still requires it; after a withdrawal, requestQuit() quits only if
    // answeredQuit() finds the default button clicked.
    if (m_quitQuestion && m_viewModel && !QuitConfirmation::isRequired(*m_viewModel))
        Question::withdraw(*m_quitQuestion);
}
