/*
 * Runs the break that follows a finished pomo: it is started at once or offered, counted down by a
 * one-second timer, and ended by running out, by the user or by another session taking its place.
 * The local session state changes first and the service is told afterwards, without waiting for
 * its answer. Pod breaks share the timer and breakTick; an OnBreak without a host name is the
 * user's own. The count of finished pomos, the last label, the running timer and the token of an
 * automatic next pomo live together in m_breakCycle.
 */
#include "UI/Menubar/ViewModel/MenubarViewModel.h"

#include "Logging/Logger.h"
#include "Networking/Channel/PhoenixSocketProtocol.h"
#include "Platform/Spawn.h"
#include "UI/Menubar/ViewModel/BreakSettings.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

const QString kFollowerTimer = QStringLiteral("follower-timer");

// The settings are fetched anew for each step instead of being kept here. Without a host the
// reader is given null, the same as from a host that has no store.
BreakSettings currentBreakSettings(MenubarViewModelHost *host)
{
    return BreakSettings::read(host ? host->preferences() : nullptr);
}

// A negative length becomes 0 and an overlong one is cut before the conversion to whole
// milliseconds, so the product stays within qint64. A length of 1.5 adds 1500 ms.
QDateTime secondsAfter(const QDateTime &start, double seconds)
{
    // Far beyond any break, and well inside what a date can hold.
    constexpr double kLongest = 1.0e11;
    return start.addMSecs(qint64(std::llround(std::clamp(seconds, 0.0, kLongest) * 1000)));
}

// A failed push ends here as a log line, because the local break does not depend on the answer.
// Event and payload are held by value, as the caller's own may be gone before the push resumes.
QCoro::Task<> pushEvent(PhoenixSocketProtocol *socket, QString event, AnyCodable::Object payload)
{
    try {
        co_await socket->push(event, std::move(payload), std::nullopt);
    } catch (...) {
        Logger::shared().error(kFollowerTimer,
                               {pub(event), " failed: ", priv(Logger::summary(std::current_exception()))});
    }
}

// Cancellation and lifetime are checked before the host is touched, so a start that was cancelled
// in time does nothing.
QCoro::Task<> startNextPomo(QPointer<MenubarViewModel> self, CancelToken cancel, double duration, QString label)
{
    if (cancel.isCancelled() || !self)
        co_return;
    MenubarViewModelHost *host = self->controller();
    if (!host)
        co_return;
    co_await host->startTimer(duration, label);
}

} // namespace

// A pomo that is not the user's own neither counts nor earns a break, and it withdraws an offer
// still standing. An own one raises the count that picks the break's length and leaves its label
// for the next pomo.
void MenubarViewModel::pomoDidComplete(bool own, const QString &taskLabel)
{
    if (!own) {
        setOffersBreak(false);
        return;
    }
    ++m_breakCycle.completedPomos;
    m_breakCycle.taskLabel = taskLabel;
    if (currentBreakSettings(controller()).autoStartBreaks) {
        startBreak();
        showIdle();
    } else {
        setOffersBreak(true);
    }
}

void MenubarViewModel::takeOfferedBreak()
{
    startBreak();
    showIdle();
}

void MenubarViewModel::startBreak()
{
    // Only an idle session can go on break; a call during a pomo or another break changes nothing,
    // the offer included.
    if (!m_sessionState.isIdle())
        return;
    setOffersBreak(false);
    const BreakSettings settings = currentBreakSettings(controller());
    const int completed = m_breakCycle.completedPomos;
    const QDateTime start = now();
    // The countdown keeps the length as set; only the service is told the bounded value.
    const double length = settings.breakLength(completed);
    setSessionState(SessionState::OnBreak{secondsAfter(start, length), length, std::nullopt, {}});
    startBreakTimer();
    // Ticking with the instant the end was computed from shows the full length at once, instead of
    // after the timer's first second.
    breakTick(start);
    pushBreakEvent(QStringLiteral("start_break"), settings.durationSeconds(completed));
}

// Ends the user's own break early; a pod break has a host name and is left alone. Unlike a break
// that runs out, this sends end_break and does not start the next pomo.
void MenubarViewModel::endBreak()
{
    const SessionState::OnBreak *onBreak = m_sessionState.onBreak();
    if (!onBreak || onBreak->hostName)
        return;
    setSessionState(SessionState());
    updateTimerState(false, 0, 0);
    reportTimer(StatusItemPresentation::Pomo::stopped());
    pushBreakEvent(QStringLiteral("end_break"), std::nullopt);
}

void MenubarViewModel::startBreakTimer()
{
    // Stopping the earlier timer first keeps a single one ticking when one break replaces another.
    stopBreakTimer();
    m_breakCycle.timer = m_repeatingScheduler(std::chrono::seconds(1), [self = QPointer<MenubarViewModel>(this)] {
        if (self)
            self->breakTick(self->now());
    });
}

void MenubarViewModel::stopBreakTimer()
{
    // The field is emptied before the cancel function runs, so a nested call finds nothing to
    // cancel a second time.
    if (const Cancel cancel = std::exchange(m_breakCycle.timer, {}))
        cancel();
}

// The time left is worked out from the end at each tick, so late or skipped ticks add no drift.
// With an end at 10:05:00, a tick at 10:04:58.5 shows 1.5 s and one at 10:05:00 ends the break.
void MenubarViewModel::breakTick(const QDateTime &at)
{
    const SessionState::OnBreak *onBreak = m_sessionState.onBreak();
    if (!onBreak) {
        stopBreakTimer();
        return;
    }
    // The end is a point on the wall clock, so a break that ran out during a suspend ends
    // at the first tick after waking.
    const double remaining = double(at.msecsTo(onBreak->endTime)) / 1000.0;
    if (remaining > 0) {
        const double total = onBreak->totalDuration;
        updateTimerState(false, remaining, total);
        reportTimer(StatusItemPresentation::Pomo::running(remaining, total));
        return;
    }
    if (!onBreak->hostName)
        ownBreakDidEnd();
    else
        endPodBreak();
}

void MenubarViewModel::ownBreakDidEnd()
{
    setSessionState(SessionState());
    updateTimerState(false, 0, 0);
    reportTimer(StatusItemPresentation::Pomo::stopped());
    const BreakSettings settings = currentBreakSettings(controller());
    if (settings.autoStartNextPomo) {
        const QString label = m_breakCycle.taskLabel;
        startOwnSession(label);
        CancelToken cancel;
        // Kept so that forgetBreaks can still call off the start.
        m_breakCycle.nextPomo = cancel;
        spawn(QStringLiteral("next pomo"),
              startNextPomo(QPointer<MenubarViewModel>(this), cancel, settings.pomoDuration, label));
        return;
    }
    // Only the idle view gives way to the summary; another view the user has open stays.
    if (m_presentationState == MenubarPresentationState::Idle)
        setPresentationState(MenubarPresentationState::EndSummary);
}

// Expects the new state to be in place already, with the one before it passed in. A change from
// break to break, such as new pod members, returns early and so keeps the timer running.
void MenubarViewModel::sessionStateDidChange(const SessionState &old)
{
    if (m_sessionState.isOnBreak())
        return;
    stopBreakTimer();
    if (m_sessionState.isHost() || m_sessionState.isFollower())
        setOffersBreak(false);
    const SessionState::OnBreak *oldBreak = old.onBreak();
    // Starting an own pomo ends the break here only; joining someone ends it for the
    // service too.
    if (oldBreak && !oldBreak->hostName && m_sessionState.isFollower())
        pushBreakEvent(QStringLiteral("end_break"), std::nullopt);
}

void MenubarViewModel::pushBreakEvent(const QString &event, std::optional<int> durationSeconds)
{
    PhoenixSocketProtocol *socket = m_socketProvider();
    // Not connected: the local break goes on, and the service learns nothing of it.
    if (!socket)
        return;
    AnyCodable::Object payload;
    if (durationSeconds)
        payload.emplace(QStringLiteral("duration_seconds"), qint64(*durationSeconds));
    spawn(QStringLiteral("break event"), pushEvent(socket, event, std::move(payload)));
}

void MenubarViewModel::forgetBreaks()
{
    stopBreakTimer();
    // The token has to be cancelled before the reset below, which drops it.
    if (m_breakCycle.nextPomo)
        m_breakCycle.nextPomo->cancel();
    m_breakCycle = BreakCycle{};
    setOffersBreak(false);
}
