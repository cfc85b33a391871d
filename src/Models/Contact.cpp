/*
 * Turns a person's presence into a friend row and keeps its countdowns current. Both constructors
 * end in updateBreak(), which tick() repeats, so the break end and its remaining seconds change
 * together. status() then reads the stored flags, pomo and break without looking at the clock.
 */
#include "Models/Contact.h"

#include "Models/User.h"

#include <algorithm>

Contact::Contact(const User &user, const QDateTime &now)
    : id(user.id)
    , name(user.name)
    , currentPomo(buildPomo(user, now))
    , isOnline(user.presence.isOnline)
    , isAway(user.presence.isAway())
    , awaySince(user.presence.awaySince)
    , breakEndsAt(user.presence.breakEnd(now))
{
    updateBreak(now);
}

Contact::Contact(QString id, QString name, std::optional<Pomo> currentPomo, bool isOnline, bool isAway,
                 std::optional<QDateTime> awaySince, std::optional<QDateTime> breakEndsAt, const QDateTime &now)
    : id(std::move(id))
    , name(std::move(name))
    , currentPomo(std::move(currentPomo))
    , isOnline(isOnline)
    , isAway(isAway)
    , awaySince(std::move(awaySince))
    , breakEndsAt(std::move(breakEndsAt))
{
    updateBreak(now);
}

std::optional<Pomo> Contact::buildPomo(const User &user, const QDateTime &now)
{
    const PresenceState &presence = user.presence;
    if (!presence.pomoEndsAt)
        return std::nullopt;
    const double remaining = double(now.msecsTo(*presence.pomoEndsAt)) / 1000.0;
    if (!(remaining > 0))
        return std::nullopt;
    // Without a start, the remaining time stands in for the length. Started at 10:00, ending at
    // 10:25 and seen at 10:10, the pomo gets 1500 in total and 900 left.
    const double total =
        presence.pomoStartedAt ? double(presence.pomoStartedAt->msecsTo(*presence.pomoEndsAt)) / 1000.0 : remaining;

    Pomo pomo(presence.masterName.value_or(user.name), presence.taskLabel.value_or(QString()), total, remaining);
    pomo.serverID = presence.pomoId;
    pomo.rootServerID = presence.sessionRootId();
    pomo.isHostWithheld = !presence.masterUserId.has_value();
    pomo.endsAt = presence.pomoEndsAt;
    return pomo;
}

void Contact::updateBreak(const QDateTime &now)
{
    if (!breakEndsAt) {
        breakTimeRemaining = 0;
        return;
    }
    breakTimeRemaining = std::max(0.0, double(now.msecsTo(*breakEndsAt)) / 1000.0);
    // An end at or before `now` gives 0 and is cleared here, which is what takes status() off
    // OnBreak.
    if (breakTimeRemaining <= 0)
        breakEndsAt.reset();
}

Contact::Status Contact::status() const
{
    // Offline wins over away, and both win over a pomo or break still running.
    if (isAway || !isOnline)
        return isOnline ? Status::Away : Status::Offline;
    if (isActive())
        return Status::Focusing;
    if (breakEndsAt)
        return Status::OnBreak;
    return Status::Online;
}

void Contact::tick(const QDateTime &now)
{
    if (currentPomo)
        currentPomo->tick(now);
    updateBreak(now);
}
