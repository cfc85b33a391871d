/*
 * Keeps the session in step with the lobby's presence: it ends a followed pomo that has gone,
 * takes up one the user already has, and lists the people sharing it. Leaving is local first, and
 * the leave_pomo push follows; a failed push stays in m_pendingLeaves and is retried at lobby
 * updates. Ids in m_finishedPomoIds are not taken up again, which matters because presence can go
 * on showing a pomo after it was left here. m_leavesInFlight allows one push per pomo at a time.
 */
#include "UI/Menubar/ViewModel/MenubarViewModel.h"

#include "Logging/Logger.h"
#include "Networking/Channel/PhoenixError.h"
#include "Networking/Channel/PhoenixSocketProtocol.h"
#include "Platform/Spawn.h"
#include "UI/Menubar/EndOfPomo/EndOfPomoHandling.h"

namespace {

const QString kLobbyComponent = QStringLiteral("follower-timer");

bool refusedWith(const std::exception_ptr &error, QStringView reason)
{
    try {
        // Rethrowing is the way to look inside an exception_ptr. It must not be null here, so
        // callers test for success first.
        std::rethrow_exception(error);
    } catch (const PhoenixError &phoenixError) {
        return phoenixError.is(PhoenixError::Code::ServerError) && phoenixError.reason() == reason;
    } catch (...) {
        return false;
    }
}

void ownPomoNotTakenUp(const QString &reason)
{
    Logger::shared().info(QStringLiteral("menubar"), {"Own pomo not taken up: ", pub(reason)});
}

void logLeaveFailure(const char *event, const std::exception_ptr &error)
{
    Logger::shared().error(
        kLobbyComponent,
        {QString::fromLatin1(event) + QStringLiteral(" failed: "), priv(PhoenixError::describe(error))});
}

AnyCodable::Object leavePayload(const QString &pomoId)
{
    return {{QStringLiteral("pomo_id"), pomoId}};
}

} // namespace

// Leaving a pod covers the followed pomo too, so leavePod takes over when there is a pod host and
// no leave_pomo is sent.
QCoro::Task<> MenubarViewModel::leaveSession()
{
    if (m_pod.hostId) {
        co_await leavePod();
        co_return;
    }
    // Both values are read before stopFollowing, which clears m_followed.
    const std::optional<QString> pomoId = m_followed ? std::optional(m_followed->pomoId) : std::nullopt;
    const bool seen = m_followed && m_followed->seenInPresence;
    stopFollowing();
    if (!pomoId || m_leavesInFlight.contains(*pomoId))
        co_return;
    // sendLeave removes the id from this set but does not add it, so each caller enters it before
    // the push.
    m_leavesInFlight.insert(*pomoId);
    co_await sendLeave(*pomoId, seen);
}

// Ends following without a completion: the tray shows the pomo as stopped and the host is not told
// of a finished session.
void MenubarViewModel::stopFollowing()
{
    askFollowedTaskOutcome();
    forgetFollowedPomo();
    setSessionState(m_sessionState.leaveSession());
    stopFollowerTimer();
    updateTimerState(false, 0, 0);
    reportTimer(StatusItemPresentation::Pomo::stopped());
}

// Records the id as finished before dropping it, so that resumeFollowing does not pick the same
// row up at the next update.
void MenubarViewModel::forgetFollowedPomo()
{
    if (m_followed)
        m_finishedPomoIds.insert(m_followed->pomoId);
    m_followed.reset();
    updateSessionMembers();
}

// Ends following as a finished pomo and reports the user's own share of the time where it is
// known.
void MenubarViewModel::completeFollowing(double duration)
{
    // Must come before forgetFollowedPomo, since the start time is stored in m_followed.
    const std::optional<double> ownTime = ownFocusTime();
    askFollowedTaskOutcome();
    forgetFollowedPomo();
    stopFollowerTimer();
    reportTimer(StatusItemPresentation::Pomo::completed());
    const double used = ownTime.value_or(duration);
    timerDidComplete(used);
    if (MenubarViewModelHost *host = controller())
        host->sessionDidComplete(used);
}

// Measures from the start in the user's own row to the session's end. A row starting at 10:10 with
// an end at 10:25 gives 900 s, even if the whole session lasted 1500 s. An end before the start
// counts as 0.
std::optional<double> MenubarViewModel::ownFocusTime() const
{
    const SessionState::Follower *follower = m_sessionState.follower();
    if (!follower || !m_followed || !m_followed->startedAt)
        return std::nullopt;
    return std::max(0.0, double(m_followed->startedAt->msecsTo(follower->endTime)) / 1000.0);
}

// Returns failures as values. A missing connection looks like a failed push, so the callers keep
// the leave for a retry in both cases.
QCoro::Task<Captured<AnyCodable::Object>> MenubarViewModel::pushForFailure(QString event, AnyCodable::Object payload)
{
    PhoenixSocketProtocol *socket = m_socketProvider ? m_socketProvider() : nullptr;
    if (!socket)
        co_return Captured<AnyCodable::Object>::failure(std::make_exception_ptr(PhoenixError::notConnected()));
    co_return co_await captured(socket->push(event, std::move(payload), std::nullopt));
}

QCoro::Task<> MenubarViewModel::sendLeave(QString pomoId, bool seen)
{
    // A sign-out erase while the push is out leaves the next account's bookkeeping alone.
    const Generation::Stamp user = m_userGeneration.current();
    const auto pushed = co_await pushForFailure(QStringLiteral("leave_pomo"), leavePayload(pomoId));
    const std::exception_ptr failure = pushed.error();
    // "not_following" means the service holds nothing to leave, which is as good as success.
    const bool done = !failure || refusedWith(failure, u"not_following");
    if (!done)
        logLeaveFailure("leave_pomo", failure);
    if (!user.isCurrent())
        co_return;
    // The stored flag tells whether presence has shown the pomo. Once true it stays true across
    // failed attempts, because retryPendingLeaves relies on it to notice that the row has gone.
    if (done)
        m_pendingLeaves.remove(pomoId);
    else
        m_pendingLeaves.insert(pomoId, seen || m_pendingLeaves.value(pomoId, false));
    m_leavesInFlight.remove(pomoId);
}

// Decides for each failed leave whether it is still needed. A pomo now in the user's row is marked
// as seen and sent again; one seen earlier and now gone is dropped; one never seen is sent again,
// since its row may still be on the way.
void MenubarViewModel::retryPendingLeaves(const LobbyPresence &lobby)
{
    const std::optional<User> current = lobby.currentUser();
    if (!current)
        return;
    const PresenceState &row = current->presence;
    // The loop runs over a copy because the map itself changes, both here and in sendLeave.
    const QHash<QString, bool> pending = m_pendingLeaves;
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        const QString &pomoId = it.key();
        if (row.pomoId == pomoId) {
            m_pendingLeaves.insert(pomoId, true);
        } else if (it.value()) {
            // Shown and then gone: the service has let go.
            m_pendingLeaves.remove(pomoId);
            continue;
        }
        if (m_leavesInFlight.contains(pomoId))
            continue;
        m_leavesInFlight.insert(pomoId);
        spawn(QStringLiteral("Leave retry"), sendLeave(pomoId, m_pendingLeaves.value(pomoId, false)));
    }
}

void MenubarViewModel::lobbyDidJoin()
{
    // Lets takeUpOwnRoot use the presence row again until ownPomoDidUpdate is called for this
    // join.
    m_ownPomoArrivedThisJoin = false;
}

void MenubarViewModel::lobbyDidUpdate(const LobbyPresence &lobby)
{
    // Stored first, because the session length and enterFollowerState read m_lobby and not the
    // argument.
    m_lobby = lobby;
    updateSessionMembers();
    // Comes before the check below, so a follower whose pomo has just ended can take up another
    // one in the same update.
    if (m_sessionState.isFollower())
        reconcileFollowing(lobby);
    if (m_sessionState.canStartBlock()) {
        if (const std::optional<User> current = lobby.currentUser()) {
            // A master pomo id marks a row that follows someone; without it the pomo is the user's
            // own.
            if (current->presence.masterPomoId)
                resumeFollowing(current->presence, lobby);
            else
                takeUpOwnRoot(current->presence);
        }
    }
    // People and pod are brought up to date last, when the session state has settled for this
    // update. The pod host in particular depends on whether the followed pomo has been seen.
    updatePeople(lobby);
    updatePod(lobby);
    retryPendingLeaves(lobby);
    retryPodLeaves();
}

// Takes the user's own pomo row as it arrives by itself. From the first one after a join,
// takeUpOwnRoot stands back, and only that first one logs why a pomo was not taken up.
void MenubarViewModel::ownPomoDidUpdate(const std::optional<PresenceState> &row)
{
    const bool earlier = m_ownPomoArrivedThisJoin;
    m_ownPomoArrivedThisJoin = true;
    // The host can drop a pomo the service no longer holds before the state is tested below, and
    // it is told of an empty row too.
    if (MenubarViewModelHost *host = controller())
        host->endHostedPomo(row);
    if (!row || !row->pomoId)
        return;
    const auto notTakenUp = [earlier](const char *reason) {
        if (!earlier)
            ownPomoNotTakenUp(QString::fromLatin1(reason));
    };
    if (m_finishedPomoIds.contains(*row->pomoId)) {
        notTakenUp("finished here");
        return;
    }
    if (m_sessionState.isHost() || m_sessionState.isFollower()) {
        notTakenUp("a session is already active here");
        return;
    }
    if (m_isJoining) {
        notTakenUp("a join is in progress");
        return;
    }
    if (row->masterPomoId) {
        if (m_lobby)
            resumeFollowing(*row, LobbyPresence(*m_lobby));
        return;
    }
    if (MenubarViewModelHost *host = controller())
        host->adoptHostedPomo(*row);
}

// Compares the followed pomo with the user's presence row. As long as the row has not been seen,
// its absence means nothing, because the join reply can arrive ahead of presence.
void MenubarViewModel::reconcileFollowing(const LobbyPresence &lobby)
{
    const std::optional<User> current = lobby.currentUser();
    if (!m_followed || !current)
        return;
    if (current->presence.pomoId && *current->presence.pomoId == m_followed->pomoId) {
        m_followed->seenInPresence = true;
        updateSessionMembers();
    } else if (m_followed->seenInPresence) {
        // The service takes a pomo out of presence as it runs out, often before the next tick.
        const SessionState::Follower *follower = m_sessionState.follower();
        const qint64 allowance = std::chrono::milliseconds(kFollowedEndAllowance).count();
        // The difference is negative once the end has passed, so that counts as completed too. A
        // row that vanishes earlier than the allowance means the session was cut short.
        if (follower && now().msecsTo(follower->endTime) <= allowance)
            completeFollowing(displayedTimerDuration());
        else
            stopFollowing();
    }
}

// Presence is the source for the user's own pomo only until ownPomoDidUpdate has been called. A
// row past its end is logged and not adopted.
void MenubarViewModel::takeUpOwnRoot(const PresenceState &row)
{
    if (m_ownPomoArrivedThisJoin)
        return;
    if (!row.pomoId || !row.pomoEndsAt)
        return;
    if (*row.pomoEndsAt > now()) {
        if (m_finishedPomoIds.contains(*row.pomoId))
            ownPomoNotTakenUp(QStringLiteral("finished here"));
        else if (m_isJoining)
            ownPomoNotTakenUp(QStringLiteral("a join is in progress"));
        else if (MenubarViewModelHost *host = controller())
            host->adoptHostedPomo(row);
    } else {
        ownPomoNotTakenUp(QStringLiteral("presence row is past its end"));
    }
}

// Enters the follower state from a presence row, without a join request. It gives way to a join in
// progress, whose reply sets up the same state.
void MenubarViewModel::resumeFollowing(const PresenceState &row, const LobbyPresence &lobby)
{
    if (m_isJoining)
        return;
    if (!row.pomoId || !row.masterPomoId || !isFollowableEnd(row.pomoEndsAt))
        return;
    if (m_finishedPomoIds.contains(*row.pomoId))
        return;
    // Marking the pomo as finished keeps it from being resumed later, when the pod leave has gone
    // through and the pod marks are cleared.
    if (isLeavingPod(row, lobby)) {
        m_finishedPomoIds.insert(*row.pomoId);
        return;
    }
    // The span of the user's own row stands in if the owner's times are not in the lobby.
    double fallback = 0;
    if (row.pomoStartedAt) {
        fallback = std::max(0.0, double(row.pomoStartedAt->msecsTo(*row.pomoEndsAt)) / 1000.0);
    }
    const std::optional<User> current = lobby.currentUser();
    const bool seen = current && current->presence.pomoId == row.pomoId;
    const std::optional<User> owner = lobby.owner(*row.masterPomoId);
    enterFollowerState(row, *row.masterPomoId, owner ? owner->name : QString(), fallback, seen);
    if (MenubarViewModelHost *host = controller()) {
        if (EndOfPomoHandling *endOfPomo = host->endOfPomo())
            endOfPomo->close();
    }
}

// Lists the others who share the root pomo: for a follower the followed root, for a host the
// host's own pomo. Without a key the list is emptied, while outside a session nothing is touched.
void MenubarViewModel::updatePeople(const LobbyPresence &lobby)
{
    std::optional<QString> key;
    if (m_sessionState.isFollower()) {
        if (m_followed)
            key = m_followed->rootId;
    } else if (m_sessionState.isHost()) {
        const std::optional<User> current = lobby.currentUser();
        if (current && !current->presence.masterPomoId)
            key = current->presence.pomoId;
    } else {
        return;
    }
    QStringList names;
    if (key) {
        for (const User &user : lobby.users) {
            if (lobby.currentUserId && user.id == *lobby.currentUserId)
                continue;
            if (user.presence.masterPomoId == key)
                names.append(clippedText(user.name, kNameLimit));
        }
    }
    // The state is set only if the names changed, so a lobby update that alters nothing here
    // causes no state change.
    const SessionState next = m_sessionState.withPeople(names);
    if (next != m_sessionState)
        setSessionState(next);
}
