#include "UI/Menubar/Controller/MenubarController.h"

#include "Activity/ActivityMonitor.h"
#include "Logging/Logger.h"
#include "Networking/Channel/PhoenixSocketProtocol.h"
#include "Notifications/NotificationManager.h"
#include "Preferences/PreferencesManager.h"
#include "Preferences/RecentObjectives.h"
#include "Services/PomoManager.h"
#include "Statistics/UserDataEraser.h"
#include "Statistics/StatisticsManager.h"
#include "UI/Menubar/EndOfPomo/EndOfPomoHandling.h"
#include "UI/Windows/Question.h"

#include <QMessageBox>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

const QString kCompletionComponent = QStringLiteral("menubar");

using TimerDisplay = StatusItemPresentation::Pomo;

void ownPomoNotTakenUp(const char *reason)
{
    Logger::shared().info(kCompletionComponent, {"Own pomo not taken up: ", pub(reason)});
}

double secondsBetween(const QDateTime &from, const QDateTime &to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

} // namespace

// --- Completion ------------------------------------------------------------------------

void MenubarController::sessionDidComplete(double duration)
{
    if (m_endOfPomo)
        m_endOfPomo->sessionDidComplete();
    // A previous completion still running goes on beside this one; the sign-out erase
    // waits for the latest.
    m_completion = JoinableTask<>::start(
        [self = QPointer<MenubarController>(this), duration] { return completionTask(self, duration); });
}

DailyStats MenubarController::recordCompletedSession(double duration, StatisticsManager &statistics,
                                                     const WallClock &now)
{
    SyncableSession session;
    session.completedAt = now();
    session.id = QUuid::createUuid();
    session.duration = duration;
    session.interrupted = false;
    session.createdAt = now();
    session.updatedAt = now();
    statistics.recordSession(session);
    return statistics.todayStats();
}

QCoro::Task<> MenubarController::completionTask(QPointer<MenubarController> self, double duration)
{
    if (!self)
        co_return;
    if (StatisticsManager *statistics = self->m_statisticsManager) {
        const DailyStats today = recordCompletedSession(duration, *statistics, self->m_now);
        if (self->m_viewModel)
            self->m_viewModel->updateCompletionStats(today.sessionCount);
    }
    const bool playsSound = self->m_preferences ? self->m_preferences->playCompletionSound() : true;
    QPointer<NotificationManager> notifications = self->m_notificationManager;
    if (!notifications)
        co_return;
    // A pomo taken up from presence never passed through startTimer(), where the
    // permission is asked for: without asking here its completion would go unannounced.
    if (notifications->authorizationStatus() == NotificationManager::AuthorizationStatus::NotDetermined) {
        co_await notifications->requestAuthorization();
        if (!notifications)
            co_return;
    }
    co_await notifications->showTimerCompleteNotification(
        NotificationManager::kTimerCompleteTitle, NotificationManager::kTimerCompleteBody, duration, playsSound);
}

// --- The user's own pomo from presence -------------------------------------------------

void MenubarController::adoptHostedPomo(const PresenceState &row)
{
    if (m_isSigningOut())
        return ownPomoNotTakenUp("signing out");
    if (m_isTimerRunning)
        return ownPomoNotTakenUp("timer already running");
    if (m_pomoManager->currentPomo())
        return ownPomoNotTakenUp("a pomo is already open here");
    if (!m_viewModel)
        return ownPomoNotTakenUp("no view model");
    if (!row.pomoId || !row.pomoEndsAt)
        return ownPomoNotTakenUp("row has no id or end");
    const std::optional<HostedPomo> &latest = m_pomoManager->latestPomo();
    if (latest && latest->serverId == row.pomoId)
        return ownPomoNotTakenUp("stopped on this Mac");
    m_pomoManager->adoptPomo(*row.pomoId, *row.pomoEndsAt);
    const std::optional<HostedPomo> running = m_pomoManager->runningPomo();
    if (!running || running->serverId != row.pomoId)
        return ownPomoNotTakenUp("already past its end");

    const QDateTime wallNow = m_now();
    const double remaining = secondsBetween(wallNow, *row.pomoEndsAt);
    const double total = row.pomoStartedAt ? secondsBetween(*row.pomoStartedAt, *row.pomoEndsAt) : 0;
    const QString objective =
        MenubarViewModel::clippedText(row.taskLabel.value_or(QString()), MenubarViewModel::kObjectiveLimit);
    m_viewModel->startOwnSession(objective);
    m_isTimerRunning = true;
    m_timerDuration = std::max(remaining, total);
    m_endTime = m_continuousNow()
        + std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::milliseconds(wallNow.msecsTo(*row.pomoEndsAt)));
    m_viewModel->updateTimerState(true, remaining, m_timerDuration);
    render(TimerDisplay::running(remaining, m_timerDuration));
    cancelTick();
    m_cancelTick = m_scheduleTick(std::chrono::seconds(1), [self = QPointer<MenubarController>(this)] {
        if (self)
            self->updateTimerDisplay();
    });
}

void MenubarController::endHostedPomo(const std::optional<PresenceState> &row)
{
    const std::optional<HostedPomo> running = m_pomoManager->runningPomo();
    // A pomo the service has not acknowledged yet cannot be missing from its report.
    if (!m_isTimerRunning || !running || !running->serverId)
        return;
    if (row && row->pomoId == running->serverId)
        return;
    if (const std::optional<double> left = secondsLeft();
        left && *left <= std::chrono::duration<double>(kServiceEndGrace).count()) {
        m_pomoManager->completeNow();
        finishOwnPomo();
        return;
    }
    m_pomoManager->forgetEndedPomo();
    m_isTimerRunning = false;
    m_endTime.reset();
    cancelTick();
    if (m_viewModel)
        m_viewModel->hostedPomoEndedElsewhere();
    render(TimerDisplay::stopped());
}

// --- Friends ---------------------------------------------------------------------------

void MenubarController::presenceDidUpdate(const UserList &friends)
{
    m_friendPresence = friends;
    evaluateFriendFocusing();
}

void MenubarController::presenceDidUpdate(const UserList &friends, bool hasSnapshot)
{
    // Without a complete picture, a partial list would show focus that may be long over.
    m_friendPresence = hasSnapshot ? friends : UserList();
    evaluateFriendFocusing();
}

void MenubarController::evaluateFriendFocusing()
{
    if (const Cancel cancel = std::exchange(m_cancelFriendCheck, {}))
        cancel();
    const QDateTime t = m_now();
    std::optional<QDateTime> earliest;
    for (const User &user : std::as_const(m_friendPresence)) {
        const std::optional<QDateTime> &end = user.presence.pomoEndsAt;
        if (user.presence.isOnline && end && *end > t && (!earliest || *end < *earliest))
            earliest = end;
    }
    if (earliest) {
        const auto delay = std::chrono::milliseconds(t.msecsTo(*earliest)) + std::chrono::seconds(1);
        m_cancelFriendCheck = m_scheduleFriendCheck(delay, [self = QPointer<MenubarController>(this)] {
            if (self)
                self->evaluateFriendFocusing();
        });
    }
    const bool focusing = earliest.has_value();
    if (focusing != m_friendFocusing) {
        m_friendFocusing = focusing;
        render();
    }
}

// --- Away ------------------------------------------------------------------------------

void MenubarController::activityStateDidChange(ActivityState state)
{
    m_activityState = state;
    render();
    if (state == ActivityState::Idle)
        return;
    const bool away = state == ActivityState::Away;
    // Away because the machine is going to sleep: the sleep waits for the report (within
    // the sleep source's limit), or friends would see the user online all night.
    SleepHold sleepHold = m_activityMonitor ? m_activityMonitor->sleepHold() : SleepHold();
    // Each report waits for the one before, so the service hears the states in order.
    m_awaySync = JoinableTask<>::start(
        [previous = m_awaySync, getSocket = m_getSocket, away, sleepHold = std::move(sleepHold)]() mutable {
            return reportAway(previous, getSocket, away, std::move(sleepHold));
        });
}

QCoro::Task<> MenubarController::reportAway(JoinableTask<> previous, GetSocket getSocket, bool away,
                                            SleepHold sleepHold)
{
    if (previous.isValid()) {
        try {
            co_await previous.join();
        } catch (...) {
            // The earlier report's fate does not decide this one.
        }
    }
    if (PhoenixSocketProtocol *socket = getSocket())
        co_await socket->setAway(away);
    sleepHold.release();
}

// --- Sign-out --------------------------------------------------------------------------

QCoro::Task<> MenubarController::beginActivity()
{
    if (m_activityMonitor)
        co_await m_activityMonitor->start();
}

void MenubarController::markUserDataForErasure()
{
    // Signed out, the user has no session left to keep running.
    if (m_quitQuestion)
        Question::withdraw(*m_quitQuestion);
    if (m_endOfPomo)
        m_endOfPomo->close();
    if (m_userDataEraser) {
        // Also sets the statistics' hold.
        m_userDataEraser->markUserDataForErasure();
    } else if (m_statisticsManager) {
        m_statisticsManager->markErasePending();
    }
    if (m_viewModel) {
        m_viewModel->recentObjectives()->clear();
        m_viewModel->forgetCompletion();
    }
}

QCoro::Task<> MenubarController::endActivity()
{
    QPointer<MenubarController> self(this);
    if (m_activityMonitor)
        m_activityMonitor->stop();
    // The goodbyes to linked peers go out on the old account's connection.
    if (m_endVideoParticipation) {
        co_await m_endVideoParticipation();
        if (!self)
            co_return;
    }
    if (m_isTimerRunning) {
        co_await stopTimer();
        if (!self)
            co_return;
    }
    // In a friend's session or a pod, the service must hear that the user left while the
    // account's connection is still open: the sign-out closes it next, and forgetting the
    // user drops every leave still waiting to be sent again.
    if (m_viewModel && (m_viewModel->sessionState().isFollower() || m_viewModel->pod().hostId)) {
        co_await m_viewModel->leaveSession();
        if (!self)
            co_return;
    }
    // A pomo the countdown here does not know of (started before the panel existed) still
    // ends for the user who started it.
    if (m_userDataEraser)
        co_await m_userDataEraser->endActivity();
}

QCoro::Task<> MenubarController::eraseUserData()
{
    QPointer<MenubarController> self(this);
    if (m_completion.isValid()) {
        try {
            co_await m_completion.join();
        } catch (...) {
            // Its record either landed or never will; the erase goes on.
        }
        if (!self)
            co_return;
    }
    if (m_viewModel)
        m_viewModel->forgetUser();
    if (m_userDataEraser) {
        co_await m_userDataEraser->eraseUserData();
    } else if (m_statisticsManager) {
        m_statisticsManager->deleteAllData();
    }
}
