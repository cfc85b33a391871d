/*
 * Implements the moves between hosting, following, being on a break and idle as new values of one
 * variant. Each transition first checks the case it applies to, builds the next case and lets an
 * implicit constructor wrap it; callers must keep the result, as the current value stays put.
 * Starting or joining needs a break or idle, so a host has to stop, and a follower to leave,
 * first.
 */
#include "Models/SessionState.h"

#include <algorithm>

SessionState SessionState::startOwnSession(const QString &objective) const
{
    if (!canStartBlock())
        return *this;
    // The new session starts unlocked with nobody in it; a running break is dropped along with its
    // members.
    return Host{objective, false, {}};
}

SessionState SessionState::joinSession(const QString &hostName, const QString &objective, const QDateTime &endTime,
                                       double totalDuration, const QStringList &peers) const
{
    if (!canStartBlock())
        return *this;
    return Follower{hostName, objective, endTime, totalDuration, peers};
}

SessionState SessionState::leaveSession() const
{
    // A host calling this stays host, since stopOwnSession() is the way out of that case.
    return isFollower() ? SessionState() : *this;
}

SessionState SessionState::stopOwnSession() const
{
    return isHost() ? SessionState() : *this;
}

SessionState SessionState::toggleLock() const
{
    const Host *current = host();
    if (!current)
        return *this;
    Host next = *current;
    next.isLocked = !next.isLocked;
    return next;
}

SessionState SessionState::addParticipant(const QString &name) const
{
    const Host *current = host();
    if (!current)
        return *this;
    Host next = *current;
    next.participants.append(name);
    return next;
}

SessionState SessionState::removeParticipant(const QString &name) const
{
    const Host *current = host();
    if (!current)
        return *this;
    Host next = *current;
    // addParticipant() does not look for duplicates, and this removes each equal entry: of two
    // people with the same name, both go at once.
    next.participants.removeAll(name);
    return next;
}

SessionState SessionState::withPeople(const QStringList &names) const
{
    if (const Host *current = host()) {
        Host next = *current;
        next.participants = names;
        return next;
    }
    if (const Follower *current = follower()) {
        Follower next = *current;
        next.peers = names;
        return next;
    }
    return *this;
}

SessionState SessionState::withObjective(const QString &text) const
{
    if (const Host *current = host()) {
        Host next = *current;
        next.objective = text;
        return next;
    }
    if (const Follower *current = follower()) {
        Follower next = *current;
        next.objective = text;
        return next;
    }
    return *this;
}

SessionState SessionState::withPodMembers(const QList<PodMemberStatus> &members) const
{
    const OnBreak *current = onBreak();
    if (!current)
        return *this;
    OnBreak next = *current;
    next.members = members;
    return next;
}

SessionState SessionState::endBreak() const
{
    return isOnBreak() ? SessionState() : *this;
}

bool SessionState::isShared() const
{
    if (const Host *current = host())
        return !current->participants.isEmpty();
    return isFollower();
}

bool SessionState::isPodBreak() const
{
    const OnBreak *current = onBreak();
    // The name's presence decides, not its content: an empty one still makes this a pod break.
    return current && current->hostName.has_value();
}

QString SessionState::objective() const
{
    if (const Host *current = host())
        return current->objective;
    if (const Follower *current = follower())
        return current->objective;
    return QString();
}

double SessionState::timeRemaining(const QDateTime &now) const
{
    QDateTime endTime;
    if (const Follower *current = follower())
        endTime = current->endTime;
    else if (const OnBreak *current = onBreak())
        endTime = current->endTime;
    else
        return 0;
    // An end 90500 ms ahead gives 90.5; a passed or invalid end gives 0.
    return std::max(0.0, double(now.msecsTo(endTime)) / 1000.0);
}
