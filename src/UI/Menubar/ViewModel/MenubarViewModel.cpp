/*
 * Keeps the dropdown's published state, mirrors the user's timer into it, and completes or erases
 * sessions. Values go through setters that store first and signal afterwards, so a handler that
 * reads back sees the new value. Some setters also re-anchor the panel, and setSessionState() runs
 * a follow-up that rebuilds the roster and refreshes the controller's tray marks. The own timer's
 * values are pushed in through updateTimerState(), while a followed session or a break is measured
 * against the clock at each read.
 */
#include "UI/Menubar/ViewModel/MenubarViewModel.h"

#include "Config/AppConfig.h"
#include "Models/ClippedText.h"
#include "Platform/Scheduling.h"
#include "Preferences/RecentObjectives.h"
#include "Settings/UserDefaults.h"
#include "Services/TaskOutcomePrompt.h"
#include "Services/WebSocketManager.h"
#include "UI/Menubar/ViewModel/PodReadyCheck.h"
#include "UI/Theme/ThemeNotifier.h"

#include <QDesktopServices>

#include <algorithm>
#include <cmath>

MenubarViewModel::MenubarViewModel(QObject *parent)
    : MenubarViewModel(Environment{}, parent)
{
}

// Each initializer tests and moves only its own member of the environment, so none depends on
// another having run. An empty function, empty URL or null pointer selects the default.
MenubarViewModel::MenubarViewModel(Environment environment, QObject *parent)
    : QObject(parent)
    , m_recentObjectives(std::make_unique<RecentObjectives>(environment.userDefaults ? *environment.userDefaults
                                                                                     : UserDefaults::standard()))
    , m_socketProvider(environment.socketProvider ? std::move(environment.socketProvider) : SocketProvider([] {
        // Looked up at each call of socket(), not once at construction.
        return &WebSocketManager::shared().phoenixSocket();
    }))
    , m_openURL(environment.openURL ? std::move(environment.openURL)
                                    : OpenURL([](const QUrl &url) { QDesktopServices::openUrl(url); }))
    , m_serviceOrigin(environment.serviceOrigin.isEmpty() ? AppConfig::serverURL() : environment.serviceOrigin)
    , m_hostedPomo([] { return std::optional<HostedPomo>(); })
    , m_now(environment.now ? std::move(environment.now) : WallClock([] { return QDateTime::currentDateTimeUtc(); }))
    , m_repeatingScheduler(environment.repeatingScheduler ? std::move(environment.repeatingScheduler)
                                                          : Scheduling::continuousRepeating())
{
    // With this object as the receiver, the connection ends with it, although the notifier is
    // shared and may live longer.
    connect(&ThemeNotifier::shared(), &ThemeNotifier::themeDidChange, this, &MenubarViewModel::themeDidChange);
    m_recentObjectives->load();
}

MenubarViewModel::~MenubarViewModel()
{
    // The ticks reach the view model weakly; cancelling them only spares the scheduler.
    stopBreakTimer();
    stopFollowerTimer();
    // The prompt is not owned and may live on, so its callback is taken out here. The QPointer
    // reads null if the prompt went first.
    if (m_taskOutcome)
        m_taskOutcome->setOnCleared({});
}

// --- Published state -------------------------------------------------------------------

namespace {

// Minutes are not capped at 59. Not finite or below zero reads as zero: a deadline just
// passed shows 0:00 until the next tick completes the session.
QString minutesSecondsText(double seconds)
{
    // The upper clamp keeps the cast within qint64, as converting a larger double is undefined.
    // The cast cuts fractions: 125.9 becomes 125 and prints 2:05, and 3725 prints 62:05.
    const qint64 whole = std::isfinite(seconds) ? qint64(std::clamp(seconds, 0.0, 9.0e15)) : 0;
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

double progressOf(double remaining, double duration)
{
    // Written as a negation so that a NaN duration also ends here; a plain test for zero or less
    // would let it through. With 300 of 1500 seconds remaining the result is 0.8.
    if (!(duration > 0))
        return 0;
    return 1 - remaining / duration;
}

// An empty optional becomes an invalid QVariant, so QML can tell a missing value from a real 0 or
// an empty string.
template <typename T>
QVariant optionalValue(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

} // namespace

QVariant MenubarViewModel::todaySessionCountValue() const
{
    return optionalValue(m_todaySessionCount);
}

QVariant MenubarViewModel::pendingUpdateVersionValue() const
{
    return optionalValue(m_pendingUpdateVersion);
}

QVariant MenubarViewModel::pendingJoinValue() const
{
    return optionalValue(m_pendingJoin);
}

QVariant MenubarViewModel::taskLabelErrorValue() const
{
    return optionalValue(m_taskLabelError);
}

QVariant MenubarViewModel::joinErrorValue() const
{
    return optionalValue(m_joinError);
}

void MenubarViewModel::setCompletedDuration(double seconds)
{
    m_completedDuration = seconds;
    emit completedDurationChanged();
}

void MenubarViewModel::setCompletedObjective(const QString &objective)
{
    m_completedObjective = objective;
    emit completedObjectiveChanged();
}

void MenubarViewModel::setPresentationState(MenubarPresentationState::Value state)
{
    m_presentationState = state;
    emit presentationStateChanged();
    // The panel's height follows its screen.
    repositionPanel();
}

void MenubarViewModel::setTodaySessionCount(std::optional<int> count)
{
    m_todaySessionCount = count;
    emit todaySessionCountChanged();
}

void MenubarViewModel::setIsJoining(bool joining)
{
    m_isJoining = joining;
    emit isJoiningChanged();
}

void MenubarViewModel::setPendingUpdateVersion(std::optional<QString> version)
{
    m_pendingUpdateVersion = std::move(version);
    emit pendingUpdateVersionChanged();
}

void MenubarViewModel::setBuildRefused(bool refused)
{
    // Unlike the setters around it, this one stays silent when the value is unchanged; the flag is
    // not among the QML properties.
    if (m_isBuildRefused == refused)
        return;
    m_isBuildRefused = refused;
    emit isBuildRefusedChanged();
}

void MenubarViewModel::setSessionState(SessionState state)
{
    // The exchange keeps the previous state for the follow-up. That runs after the signal, so
    // directly connected handlers see the new state while the roster and the tray marks are still
    // the old ones.
    const SessionState old = std::exchange(m_sessionState, std::move(state));
    emit sessionStateChanged();
    sessionStateReaction(old);
}

void MenubarViewModel::setOffersBreak(bool offers)
{
    m_offersBreak = offers;
    emit offersBreakChanged();
}

void MenubarViewModel::setPendingJoin(std::optional<JoinTarget> target)
{
    m_pendingJoin = std::move(target);
    emit pendingJoinChanged();
}

void MenubarViewModel::setTaskLabelError(std::optional<QString> message)
{
    m_taskLabelError = std::move(message);
    emit taskLabelErrorChanged();
}

void MenubarViewModel::setJoinError(std::optional<QString> message)
{
    m_joinError = std::move(message);
    emit joinErrorChanged();
}

void MenubarViewModel::setSessionMembers(QList<SessionMember> members)
{
    m_sessionMembers = std::move(members);
    emit sessionMembersChanged();
    repositionPanel();
}

void MenubarViewModel::setShowsAllSessionMembers(bool showsAll)
{
    m_showsAllSessionMembers = showsAll;
    emit showsAllSessionMembersChanged();
    repositionPanel();
}

// --- Wiring ----------------------------------------------------------------------------

void MenubarViewModel::setTaskOutcome(TaskOutcomePrompt *prompt)
{
    // A replaced prompt is detached first, or its clearing would go on moving this panel. Passing
    // the same prompt again just installs a fresh callback.
    if (m_taskOutcome && m_taskOutcome != prompt)
        m_taskOutcome->setOnCleared({});
    m_taskOutcome = prompt;
    if (!prompt)
        return;
    // The card leaves the panel when its question clears; the prompt may outlive us.
    prompt->setOnCleared([self = QPointer<MenubarViewModel>(this)] {
        if (self)
            self->repositionPanel();
    });
}

void MenubarViewModel::setHostedPomo(HostedPomoReader reader)
{
    // hostedPomo() calls the reader without a check, and calling an empty std::function throws, so
    // an empty reader is replaced by one that reports no pomo.
    m_hostedPomo = reader ? std::move(reader) : HostedPomoReader([] { return std::optional<HostedPomo>(); });
}

void MenubarViewModel::themeDidChange()
{
    // A counter gives each theme change a new value, so QML bindings that read it are evaluated
    // again.
    ++m_themeVersion;
    emit themeVersionChanged();
}

void MenubarViewModel::repositionPanel()
{
    if (MenubarViewModelHost *host = controller())
        host->repositionPanelIfNeeded();
}

void MenubarViewModel::reportTimer(const StatusItemPresentation::Pomo &pomo)
{
    if (m_onTimerUpdate)
        m_onTimerUpdate(pomo);
}

void MenubarViewModel::sessionStateReaction(const SessionState &old)
{
    sessionStateDidChange(old);
    updateSessionMembers();
    // The tray item repaints only when one of its marks actually changes.
    if (MenubarViewModelHost *host = controller()) {
        const bool shared = m_sessionState.isShared();
        if (shared != host->sessionShared()) {
            // The host's stored mark is what the next state change is compared with, so it is
            // updated before the repaint.
            host->setSessionShared(shared);
            host->render(std::nullopt);
        }
    }
    // The controller is asked for again because render() ran code outside this class, and
    // controller() turns null once the controller is gone.
    if (MenubarViewModelHost *host = controller()) {
        const bool onBreak = m_sessionState.isOnBreak();
        if (onBreak != host->sessionOnBreak()) {
            host->setSessionOnBreak(onBreak);
            host->render(std::nullopt);
        }
    }
    repositionPanel();
}

// --- Timer mirror and completion -------------------------------------------------------

void MenubarViewModel::updateTimerState(bool isRunning, double remaining, double duration)
{
    // The old values must be taken before the three writes. progress() reads the members, so
    // calling it later would compare the new progress with itself.
    const bool wasRunning = m_isTimerRunning;
    const bool remainingChanged = remaining != m_timeRemaining;
    const bool durationChanged = duration != m_timerDuration;
    const double progressBefore = progress();
    m_isTimerRunning = isRunning;
    m_timeRemaining = remaining;
    m_timerDuration = duration;
    // Called every second of a timer: each signal re-reads the dropdown's bindings, hidden or not.
    if (isRunning != wasRunning)
        emit isTimerRunningChanged();
    if (remainingChanged)
        emit timeRemainingChanged();
    if (durationChanged)
        emit timerDurationChanged();
    if (progress() != progressBefore)
        emit progressChanged();
    // Only the step from stopped to running changes the screen. Doing this at every tick would
    // pull the user out of the menu each second.
    if (isRunning && !wasRunning)
        setPresentationState(MenubarPresentationState::Idle);
    if (isRunning != wasRunning)
        repositionPanel();
}

double MenubarViewModel::displayedTimeRemaining() const
{
    if (m_sessionState.isFollower() || m_sessionState.isOnBreak())
        return m_sessionState.timeRemaining(now());
    return m_timeRemaining;
}

double MenubarViewModel::displayedTimerDuration() const
{
    // Covers the same states as displayedTimeRemaining(), so that displayedProgress() divides two
    // values of one timer. A new state with its own clock needs a branch in both methods.
    if (const SessionState::Follower *follower = m_sessionState.follower())
        return follower->totalDuration;
    if (const SessionState::OnBreak *onBreak = m_sessionState.onBreak())
        return onBreak->totalDuration;
    return m_timerDuration;
}

double MenubarViewModel::displayedProgress() const
{
    const double duration = displayedTimerDuration();
    return progressOf(displayedTimeRemaining(), duration);
}

QString MenubarViewModel::displayedTimeRemainingText() const
{
    // Read once, so minutes and seconds come from the same instant.
    return minutesSecondsText(displayedTimeRemaining());
}

double MenubarViewModel::progress() const
{
    return progressOf(m_timeRemaining, m_timerDuration);
}

QString MenubarViewModel::timeRemainingText() const
{
    return minutesSecondsText(m_timeRemaining);
}

void MenubarViewModel::timerDidComplete(double duration)
{
    // Read before the state changes below, because leaving the session would make it false. The
    // hosted question and the objective are taken early for the same reason: the question opens
    // only while hosting.
    const bool wasFollowing = m_sessionState.isFollower();
    askHostedTaskOutcome();
    setCompletedDuration(duration);
    setCompletedObjective(m_sessionState.objective());
    if (m_sessionState.isHost())
        setSessionState(m_sessionState.stopOwnSession());
    else if (m_sessionState.isFollower())
        setSessionState(m_sessionState.leaveSession());
    m_isTimerRunning = false;
    emit isTimerRunningChanged();
    m_timeRemaining = 0;
    emit timeRemainingChanged();
    // The full duration stays with nothing remaining, so progress() reads 1 on completion: 1 - 0 /
    // 1500 for a pomo of 1500 seconds.
    m_timerDuration = duration;
    emit timerDurationChanged();
    emit progressChanged();
    // The earlier count no longer holds after this pomo; it stays unknown until
    // updateCompletionStats() brings the new one.
    setTodaySessionCount(std::nullopt);
    setPresentationState(MenubarPresentationState::TimeUp);
    // Runs last, when hosting or following has ended, since an own break starts from idle only. A
    // timer that ran without any session counts as own too, because the flag merely means not
    // following.
    pomoDidComplete(!wasFollowing, m_completedObjective);
}

void MenubarViewModel::updateCompletionStats(int sessionCount)
{
    setTodaySessionCount(sessionCount);
}

void MenubarViewModel::forgetCompletion()
{
    setCompletedDuration(0);
    setCompletedObjective(QString());
    setTodaySessionCount(std::nullopt);
}

// --- Session ---------------------------------------------------------------------------

void MenubarViewModel::startOwnSession(const QString &objective)
{
    setTaskLabelError(std::nullopt);
    setSessionState(m_sessionState.startOwnSession(objective));
}

void MenubarViewModel::toggleLock()
{
    setSessionState(m_sessionState.toggleLock());
}

QCoro::Task<> MenubarViewModel::startTimer(double duration, std::optional<QString> taskLabel)
{
    // Nothing here touches the view model after the await. Code added there would have to allow
    // for the object being gone by then.
    if (MenubarViewModelHost *host = controller())
        co_await host->startTimer(duration, std::move(taskLabel));
}

QCoro::Task<> MenubarViewModel::stopTimer()
{
    if (MenubarViewModelHost *host = controller())
        co_await host->stopTimer();
}

void MenubarViewModel::hostedPomoEndedElsewhere()
{
    // Any other state is written back as it is, so the session-state follow-up runs either way.
    setSessionState(m_sessionState.isHost() ? m_sessionState.stopOwnSession() : m_sessionState);
    // This is not a completion: timerDidComplete() is not called, and the zero duration makes
    // progress() read 0 instead of 1.
    updateTimerState(false, 0, 0);
}

void MenubarViewModel::showIdle()
{
    setPendingJoin(std::nullopt);
    setJoinError(std::nullopt);
    setPresentationState(MenubarPresentationState::Idle);
}

void MenubarViewModel::stopFollowerTimer()
{
    // The member is emptied before the cancel function runs, so a second stop, even one made
    // during the cancelling, finds nothing to do.
    if (const Cancel cancel = std::exchange(m_followerTimer, {}))
        cancel();
}

void MenubarViewModel::forgetUser()
{
    stopFollowerTimer();
    if (m_leaveRetry) {
        m_leaveRetry->cancel();
        m_leaveRetry.reset();
    }
    // The retry token lives inside m_pod, so it has to be cancelled before the reset below
    // discards it.
    if (m_pod.retry)
        m_pod.retry->cancel();
    // Remembered before the reset, while the signal waits until after it, so that handlers of
    // podHostChanged() already read a pod without a host.
    const bool inPod = m_pod.hostId.has_value();
    m_pod = PodFollowing{};
    if (inPod)
        emit podHostChanged();
    m_userGeneration.advance();
    if (m_readyCheck)
        m_readyCheck->update(std::nullopt);
    forgetBreaks();
    m_followed.reset();
    updateSessionMembers();
    m_finishedPomoIds.clear();
    m_pendingLeaves.clear();
    m_leavesInFlight.clear();
    m_ownPomoArrivedThisJoin = false;
    m_lobby.reset();
    updateSessionMembers();
    setIsJoining(false);
    m_lastJoinTime.reset();
    setPendingJoin(std::nullopt);
    setJoinError(std::nullopt);
    setTaskLabelError(std::nullopt);
    if (m_taskOutcome)
        m_taskOutcome->skip();
    // Must follow the reset of m_lobby and m_followed: the follow-up rebuilds the roster from the
    // lobby and could otherwise bring back the former user's session.
    setSessionState(SessionState());
    updateTimerState(false, 0, 0);
    forgetCompletion();
    // Set explicitly, because updateTimerState() changes the screen only when a timer starts, not
    // when it stops.
    setPresentationState(MenubarPresentationState::Idle);
    m_recentObjectives->clear();
}

QString MenubarViewModel::clippedText(const QString &text, int limit)
{
    // The leading colons pick the free function. Without them the name would resolve to this
    // method, which would call itself without end.
    return ::clippedText(text, limit);
}
