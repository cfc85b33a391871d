/*
 * Switches the dropdown between its screens, opens the service's web pages and counts down a
 * followed session. activateFollowerTimer shows the remaining time at once and then starts a
 * one-second timer. Its ticks work the time out afresh from the session state and the current
 * time, so a late tick causes no drift. When nothing remains, completeFollowing takes over.
 */
#include "UI/Menubar/ViewModel/MenubarViewModel.h"

#include "Logging/DoubleDescription.h"
#include "Logging/Logger.h"
#include "Services/SessionOutboxPomoRef.h"
#include "Services/TaskOutcomePrompt.h"

#include <QPointer>

namespace {

// The pages live on the service's own origin: whatever path, query or credentials the
// configured address carries are not part of it.
void openServicePage(const QUrl &origin, const MenubarViewModel::OpenURL &openURL, const QString &path)
{
    // QUrl accepts a relative address as valid, so the host is tested as well; without one,
    // nothing opens.
    if (!origin.isValid() || origin.host().isEmpty())
        return;
    const QUrl page(origin.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment
                                    | QUrl::StripTrailingSlash)
                    + path);
    if (page.isValid())
        openURL(page);
}

} // namespace

void MenubarViewModel::showTaskDeclaration()
{
    setPendingJoin(std::nullopt);
    setJoinError(std::nullopt);
    setPresentationState(MenubarPresentationState::TaskDeclaration);
}

void MenubarViewModel::showMenu()
{
    setPresentationState(MenubarPresentationState::Menu);
}

void MenubarViewModel::dismissTimeUp()
{
    setPresentationState(m_todaySessionCount ? MenubarPresentationState::EndSummary : MenubarPresentationState::Idle);
}

void MenubarViewModel::openPeople()
{
    openServicePage(m_serviceOrigin, m_openURL, QStringLiteral("/people"));
}

void MenubarViewModel::openHistory()
{
    openServicePage(m_serviceOrigin, m_openURL, QStringLiteral("/history"));
}

void MenubarViewModel::stopOwnSession()
{
    // Has to come before the state changes: askHostedTaskOutcome returns without asking unless the
    // state is still host, and it takes the objective from that state.
    askHostedTaskOutcome();
    setSessionState(m_sessionState.stopOwnSession());
    stopFollowerTimer();
}

void MenubarViewModel::askFollowedTaskOutcome()
{
    const SessionState::Follower *follower = m_sessionState.follower();
    // The question draws on both sources: the pomo's id comes from m_followed, the objective and
    // end time from the follower state.
    if (!follower || !m_followed || !m_taskOutcome)
        return;
    m_taskOutcome->ask(SessionOutboxPomoRef::server(m_followed->pomoId), follower->objective, follower->endTime);
}

void MenubarViewModel::activateFollowerTimer(double totalDuration)
{
    const double remaining = m_sessionState.timeRemaining(now());
    updateTimerState(true, remaining, totalDuration);
    reportTimer(StatusItemPresentation::Pomo::running(remaining, totalDuration));
    startFollowerTimer();
}

void MenubarViewModel::startFollowerTimer()
{
    // Starting twice must not leave two timers ticking.
    stopFollowerTimer();
    Logger::shared().debug(QStringLiteral("follower-timer"), "Starting follower timer");
    // The callback may fire after the view model is destroyed; the QPointer is null by then and
    // the tick does nothing.
    const QPointer<MenubarViewModel> guard(this);
    m_followerTimer = m_repeatingScheduler(std::chrono::seconds(1), [guard] {
        if (guard)
            guard->followerTick();
    });
}

void MenubarViewModel::followerTick()
{
    if (!m_sessionState.isFollower())
        return;
    const double remaining = m_sessionState.timeRemaining(now());
    const double duration = displayedTimerDuration();
    // Written as a negation so that a NaN, which compares false with everything, also ends the
    // session instead of ticking on.
    if (!(remaining > 0)) {
        completeFollowing(duration);
        return;
    }
    Logger::shared().debug(
        QStringLiteral("follower-timer"),
        {"Updating: remaining=", pub(doubleDescription(remaining)), ", duration=", pub(doubleDescription(duration))});
    updateTimerState(true, remaining, duration);
    reportTimer(StatusItemPresentation::Pomo::running(remaining, duration));
}
