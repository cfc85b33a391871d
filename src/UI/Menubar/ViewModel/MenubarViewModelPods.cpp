/*
 * Tracks which pod the user is in and shows its shared breaks. Joining and leaving change m_pod at
 * once, while presence and the leave_pod push catch up later, so two marks bridge the gap:
 * pendingLeaves holds pods whose leave has yet to go through, and leftHostId the pod that presence
 * may still name. Each lobby update settles the pod host, then looks up its break, then adjusts
 * the session state and the ready check.
 */
#include "UI/Menubar/ViewModel/MenubarViewModel.h"

#include "Logging/Logger.h"
#include "Networking/Channel/PhoenixError.h"
#include "Networking/Channel/PhoenixSocketProtocol.h"
#include "Platform/Spawn.h"
#include "UI/Menubar/ViewModel/PodPresence.h"
#include "UI/Menubar/ViewModel/PodReadyCheck.h"

#include <cmath>

namespace {

void logPodLeaveFailure(const std::exception_ptr &error)
{
    Logger::shared().error(QStringLiteral("follower-timer"),
                           {"leave_pod failed: ", priv(PhoenixError::describe(error))});
}

} // namespace

void MenubarViewModel::joinPod(const QString &hostId)
{
    // "leave_pod" names no pod: one still pending would take the user out of this one.
    m_pod.pendingLeaves.clear();
    setPodHost(hostId);
    // Without this, updatePodHost would ignore rows naming this pod if the user had left it before
    // and is now back.
    m_pod.leftHostId.reset();
}

QCoro::Task<> MenubarViewModel::leavePod()
{
    if (!m_pod.hostId)
        co_return;
    // Copied out because the next line clears the field.
    const QString hostId = *m_pod.hostId;
    setPodHost(std::nullopt);
    // Remembered until a row names another pod or none, so that a late row does not put the user
    // back in.
    m_pod.leftHostId = hostId;
    m_pod.pendingLeaves.insert(hostId);
    if (m_readyCheck)
        m_readyCheck->update(std::nullopt);
    // Following and a pod break end with the pod; the user's own break or pomo goes on.
    if (m_sessionState.isFollower())
        stopFollowing();
    else if (m_sessionState.isPodBreak())
        endPodBreak();
    // A push already under way does the job, and the pending mark covers its failure.
    if (m_pod.leavesInFlight.contains(hostId))
        co_return;
    m_pod.leavesInFlight.insert(hostId);
    co_await sendPodLeave(hostId);
}

// Ends the break here without an end_break push, which is kept for the user's own break.
void MenubarViewModel::endPodBreak()
{
    setSessionState(m_sessionState.endBreak());
    updateTimerState(false, 0, 0);
    reportTimer(StatusItemPresentation::Pomo::stopped());
}

void MenubarViewModel::updatePod(const LobbyPresence &lobby)
{
    const std::optional<User> current = lobby.currentUser();
    // Has to come first, since the break is looked up by the host it settles.
    updatePodHost(current ? std::optional(current->presence) : std::nullopt);
    const std::optional<PodBreak> podBreak = PodPresence::currentBreak(m_pod.hostId, lobby, now());
    updateBreakState(podBreak, lobby);
    // The ready check gets the break only while the session is showing it; during a pomo or an own
    // break it gets none.
    if (m_readyCheck)
        m_readyCheck->update(m_sessionState.isPodBreak() ? podBreak : std::nullopt);
}

void MenubarViewModel::retryPodLeaves()
{
    // A copy, because sendPodLeave removes entries from the set when it finishes.
    const QSet<QString> pending = m_pod.pendingLeaves;
    for (const QString &hostId : pending) {
        if (m_pod.leavesInFlight.contains(hostId))
            continue;
        m_pod.leavesInFlight.insert(hostId);
        spawn(QStringLiteral("Pod leave retry"), sendPodLeave(hostId));
    }
}

// Finds the pod's host from the row, or from the pomo's owner in the lobby if the row does not
// name one. An unknown host counts as not leaving.
bool MenubarViewModel::isLeavingPod(const PresenceState &row, const LobbyPresence &lobby) const
{
    if (!row.masterPomoId)
        return false;
    std::optional<QString> hostId = row.masterUserId;
    if (!hostId) {
        if (const std::optional<User> owner = lobby.owner(*row.masterPomoId))
            hostId = owner->id;
    }
    if (!hostId)
        return false;
    return m_pod.pendingLeaves.contains(*hostId) || m_pod.leftHostId == hostId;
}

QList<PodMemberStatus> MenubarViewModel::memberStatuses(const QList<PodMember> &members,
                                                        const LobbyPresence &lobby) const
{
    return PodPresence::memberStatuses(members, lobby);
}

QCoro::Task<> MenubarViewModel::sendPodLeave(QString hostId)
{
    const Generation::Stamp user = m_userGeneration.current();
    // "leave_pod" names no pod: the service takes the user out of the one it holds.
    const auto pushed = co_await pushForFailure(QStringLiteral("leave_pod"), {});
    const std::exception_ptr failure = pushed.error();
    // A refusal other than "rate_limited" means there is nothing to leave.
    bool keep = false;
    // A missing connection, a timeout or "rate_limited" keeps the leave pending for the next lobby
    // update; another refusal by the service drops it.
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const PhoenixError &error) {
            keep = !error.is(PhoenixError::Code::ServerError) || error.reason() == u"rate_limited";
        } catch (...) {
            keep = true;
        }
    }
    if (keep)
        logPodLeaveFailure(failure);
    // After a sign-out erase both sets belong to the next account and are left alone.
    if (!user.isCurrent())
        co_return;
    if (!keep)
        m_pod.pendingLeaves.remove(hostId);
    m_pod.leavesInFlight.remove(hostId);
}

void MenubarViewModel::updatePodHost(const std::optional<PresenceState> &row)
{
    // Having no row for the user says nothing about the pod, so the host stays as it is.
    if (!row)
        return;
    if (row->podHostId) {
        const QString &hostId = *row->podHostId;
        if (m_pod.leftHostId == hostId)
            return;
        m_pod.leftHostId.reset();
        // A pod whose leave is still pending is not entered again just because presence names it.
        if (!m_pod.pendingLeaves.contains(hostId))
            setPodHost(hostId);
        return;
    }
    m_pod.leftHostId.reset();
    // joinPod takes the host from the join reply. Until presence has shown the joined pomo, a row
    // without a pod may be older than that reply and must not clear it.
    if (m_isJoining)
        return;
    if (m_followed && !m_followed->seenInPresence)
        return;
    setPodHost(std::nullopt);
}

// The new host is stored before the signal goes out, and setting the same host again emits
// nothing.
void MenubarViewModel::setPodHost(const std::optional<QString> &hostId)
{
    if (std::exchange(m_pod.hostId, hostId) != hostId)
        emit podHostChanged();
}

void MenubarViewModel::updateBreakState(const std::optional<PodBreak> &podBreak, const LobbyPresence &lobby)
{
    if (m_sessionState.isHost() || m_sessionState.isFollower())
        return;
    if (m_sessionState.isIdle()) {
        if (podBreak)
            enterPodBreak(*podBreak);
        return;
    }
    // Relies on a state that is neither host, follower nor idle being a break, so the pointer is
    // not tested.
    const SessionState::OnBreak &current = *m_sessionState.onBreak();
    if (!current.hostName) {
        // The user's own break shows the user's own pod; a pod break meanwhile is ignored.
        const std::optional<User> me = lobby.currentUser();
        const QList<PodMemberStatus> members =
            me ? memberStatuses(me->presence.podMembers, lobby) : QList<PodMemberStatus>();
        if (members != current.members)
            setSessionState(m_sessionState.withPodMembers(members));
        return;
    }
    if (!podBreak) {
        endPodBreak();
        return;
    }
    // A new end or host restarts the break with a fresh total, while a mere change of members
    // below keeps the timer and total.
    if (podBreak->endsAt != current.endTime || podBreak->hostName != *current.hostName) {
        enterPodBreak(*podBreak);
        return;
    }
    if (podBreak->members != current.members)
        setSessionState(m_sessionState.withPodMembers(podBreak->members));
}

// The total is the time left on entry, rounded up to whole seconds and at least 1: with 299.2 s
// ahead it is 300. The host name is what makes breakTick end this as a pod break.
void MenubarViewModel::enterPodBreak(const PodBreak &podBreak)
{
    const double ahead = double(now().msecsTo(podBreak.endsAt)) / 1000.0;
    const double total = std::ceil(std::max(ahead, 1.0));
    setSessionState(SessionState::OnBreak{podBreak.endsAt, total, podBreak.hostName, podBreak.members});
    startBreakTimer();
    breakTick(now());
}
