/*
 * Joins another user's pomo and turns the service's reply into the local follower state. A
 * declared target waits in m_pendingJoin until joinPending hands it to joinSession, which
 * validates, sends the request and then either enters the follower state or gives the joined row
 * back. Failures travel as exceptions, and joinPending also shows them in the panel. While a
 * request is out, m_isJoining holds off a second join and the presence handlers that would take up
 * a pomo by themselves. enterFollowerState also serves pomos resumed from presence.
 */
#include "UI/Menubar/ViewModel/MenubarViewModel.h"

#include "Logging/DoubleDescription.h"
#include "Logging/Logger.h"
#include "Networking/Channel/PhoenixError.h"
#include "Networking/Channel/PhoenixSocketProtocol.h"
#include "Platform/Spawn.h"
#include "Services/PomoManager.h"
#include "UI/Menubar/ViewModel/JoinReply.h"
#include "UI/Menubar/ViewModel/SessionError.h"
#include "UI/Menubar/ViewModel/SessionMessages.h"

#include <cmath>

namespace {

const QString kJoiningComponent = QStringLiteral("follower-timer");
// The longest session the service runs.
constexpr double kLongestSession = 28800;

// Outside the coroutines: g++ 12 cannot build braced lists of literals in one.
AnyCodable::Object joinPayload(const QString &rootId, const std::optional<QString> &taskLabel)
{
    // Every join asks for pod membership.
    AnyCodable::Object payload{{QStringLiteral("master_pomo_id"), rootId}, {QStringLiteral("pod"), true}};
    if (taskLabel)
        payload.emplace(QStringLiteral("task_label"), *taskLabel);
    return payload;
}

// Field by field, where a length that is not a number matches itself: the friend row may
// hand over one, and its join must still report.
bool isSameTarget(const JoinTarget &a, const JoinTarget &b)
{
    // NaN compares unequal to itself, so a plain comparison would make such a target differ from
    // its own copy and its outcome would never be shown.
    const bool sameLength =
        a.totalDuration == b.totalDuration || (std::isnan(a.totalDuration) && std::isnan(b.totalDuration));
    return a.pomoId == b.pomoId && a.hostName == b.hostName && a.endTime == b.endTime && sameLength;
}

} // namespace

void MenubarViewModel::showJoinDeclaration(const JoinTarget &target)
{
    showTaskDeclaration();
    setPendingJoin(target);
}

// Runs the join for the declared target and reports the outcome in the panel, then passes a
// failure on to the caller as well.
QCoro::Task<> MenubarViewModel::joinPending(QString taskLabel)
{
    if (!m_pendingJoin)
        co_return;
    // A copy, because the pending target can be replaced or cleared while the request is out.
    const JoinTarget target = *m_pendingJoin;
    setJoinError(std::nullopt);
    const QPointer<MenubarViewModel> guard(this);
    const auto joined =
        co_await captured(joinSession(target.pomoId, target.hostName, taskLabel, target.endTime, target.totalDuration));
    // The outcome is shown only if the view model still exists and the same target is still
    // pending. An answer for an abandoned declaration must not close or mark the one now on
    // screen.
    if (guard && m_pendingJoin && isSameTarget(*m_pendingJoin, target)) {
        if (joined.failed())
            setJoinError(SessionMessages::joinMessage(joined.error()));
        else
            showIdle();
    }
    joined.rethrowFailure();
}

QCoro::Task<> MenubarViewModel::joinSession(QString pomoId, QString hostName, QString objective, QDateTime endTime,
                                            double totalDuration)
{
    // Checked before validation, so a second click during a join reports the join in progress and
    // not the rate limit.
    if (m_isJoining)
        throw SessionError::joinInProgress();
    validateJoinRequest(endTime, totalDuration);
    if (!m_sessionState.canStartBlock())
        co_return;

    // Set before the request goes out, so a join the service refuses still counts towards the
    // limit, while one turned down by the checks above does not.
    m_lastJoinTime = now();
    setIsJoining(true);
    const std::optional<QString> label = PomoManager::normalisedTaskLabel(objective);
    // A sign-out erase while the request is out makes its answer another account's.
    const Generation::Stamp user = m_userGeneration.current();
    JoinReply reply;
    try {
        JoinReply joined = co_await requestJoin(pomoId, label);
        reply = std::move(joined);
    } catch (...) {
        // After an erase the flag may already belong to the next account's join, so only the
        // account that set it clears it.
        if (user.isCurrent())
            setIsJoining(false);
        throw;
    }
    if (!user.isCurrent())
        co_return;
    setIsJoining(false);

    // Without a pomo id there is no row to follow or to leave, so the reply counts as invalid.
    const std::optional<QString> joinedId = reply.row.pomoId;
    if (!joinedId)
        throw SessionError::joinRefused(SessionError::kInvalidReply);
    // The pod is recorded before the reply is judged, because abandonJoinedRow goes through
    // leavePod, which does nothing without a pod host.
    if (reply.podHostId)
        joinPod(*reply.podHostId);

    // The session may have changed while the request was out, so the state is checked again next
    // to the end time.
    const bool followable = isFollowableEnd(reply.row.pomoEndsAt);
    if (followable && m_sessionState.canStartBlock()) {
        enterFollowerState(reply.row, reply.row.masterPomoId.value_or(pomoId), hostName, totalDuration, false);
        co_return;
    }
    // Read before the wait below, during which the state can change again. If the user has
    // meanwhile started something else, the row is given back quietly; with an unusable end the
    // caller gets an error.
    const bool stateChanged = !m_sessionState.canStartBlock();
    co_await abandonJoinedRow(*joinedId, reply.podHostId.has_value());
    if (!stateChanged)
        throw SessionError::joinRefused(SessionError::kInvalidReply);
}

// Throws for the first rule broken, in the order rate, end, length. A request 999 ms after the
// last is refused and one after 1000 ms passes; lengths of 0 and of exactly 28800 s are allowed.
void MenubarViewModel::validateJoinRequest(const QDateTime &endTime, double totalDuration)
{
    const QDateTime current = now();
    // A clock set back since the last request counts as too soon.
    if (m_lastJoinTime && m_lastJoinTime->msecsTo(current) < 1000) {
        Logger::shared().warning(kJoiningComponent, "Rate limit exceeded");
        throw SessionError::rateLimitExceeded();
    }
    if (!endTime.isValid() || endTime <= current) {
        Logger::shared().warning(kJoiningComponent, "Cannot join expired session");
        throw SessionError::expiredSession();
    }
    // Not finite or negative is no length a session can have either.
    if (!(totalDuration >= 0 && totalDuration <= kLongestSession)) {
        Logger::shared().warning(kJoiningComponent,
                                 {"Session duration too long: ", pub(doubleDescription(totalDuration)), "s"});
        throw SessionError::durationTooLong();
    }
}

// A refusal by the service becomes a SessionError carrying its reason; other failures, a missing
// connection among them, reach the caller unchanged.
QCoro::Task<JoinReply> MenubarViewModel::requestJoin(QString rootId, std::optional<QString> taskLabel)
{
    PhoenixSocketProtocol *socket = m_socketProvider ? m_socketProvider() : nullptr;
    if (!socket)
        throw PhoenixError::notConnected();
    AnyCodable::Object response;
    try {
        AnyCodable::Object answer =
            co_await socket->push(QStringLiteral("join_pomo"), joinPayload(rootId, taskLabel), std::nullopt);
        response = std::move(answer);
    } catch (const PhoenixError &error) {
        if (error.is(PhoenixError::Code::ServerError))
            throw SessionError::joinRefused(error.reason());
        throw;
    }
    co_return JoinReply::read(response);
}

// The end must lie strictly ahead and no more than the longest session away: 25 minutes is
// 1,500,000 ms and passes, while an end equal to now does not.
bool MenubarViewModel::isFollowableEnd(const std::optional<QDateTime> &end) const
{
    if (!end || !end->isValid())
        return false;
    const qint64 ahead = now().msecsTo(*end);
    return ahead > 0 && ahead <= qint64(kLongestSession) * 1000;
}

QCoro::Task<> MenubarViewModel::abandonJoinedRow(QString pomoId, bool inPod)
{
    // Marked as finished first, so that a presence row still naming this pomo is not resumed while
    // the leave is under way.
    m_finishedPomoIds.insert(pomoId);
    if (inPod) {
        co_await leavePod();
        co_return;
    }
    if (m_leavesInFlight.contains(pomoId))
        co_return;
    m_leavesInFlight.insert(pomoId);
    co_await sendLeave(pomoId, false);
}

// Takes the length from the owner's presence, so 10:00 to 10:25 gives 1500 s. The fallback stands
// in when the lobby, the owner or either time is missing, or when the span is not positive.
double MenubarViewModel::sessionDuration(const QString &rootId, double fallback) const
{
    if (!m_lobby)
        return fallback;
    const std::optional<User> owner = m_lobby->owner(rootId);
    if (!owner || !owner->presence.pomoStartedAt || !owner->presence.pomoEndsAt)
        return fallback;
    const double seconds = double(owner->presence.pomoStartedAt->msecsTo(*owner->presence.pomoEndsAt)) / 1000.0;
    return seconds > 0 ? seconds : fallback;
}

// The row must have a pomo id and an end, since both are dereferenced unchecked; the two callers
// test them first. The total is the session's length, not the time left.
void MenubarViewModel::enterFollowerState(const PresenceState &row, const QString &rootId, const QString &hostFallback,
                                          double durationFallback, bool seenInPresence)
{
    const FollowedPomo followed{*row.pomoId, rootId, seenInPresence, row.pomoStartedAt};
    const QString hostName = clippedText(row.masterName.value_or(hostFallback), kNameLimit);
    const QString objective = clippedText(row.taskLabel.value_or(QString()), kObjectiveLimit);
    const double total = sessionDuration(rootId, durationFallback);
    setSessionState(SessionState::Follower{hostName, objective, *row.pomoEndsAt, total, {}});
    m_followed = followed;
    updateSessionMembers();
    setTaskLabelError(std::nullopt);
    // The lobby known so far may already show the new row, in which case it is marked as seen now
    // and not at the next update. The copy keeps the data steady if a call below leads to m_lobby
    // being replaced.
    if (m_lobby) {
        const LobbyPresence lobby = *m_lobby;
        reconcileFollowing(lobby);
        updatePeople(lobby);
    }
    activateFollowerTimer(total);
}
