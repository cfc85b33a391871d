/*
 * Reads the pod's break and its members out of the lobby's presence. currentBreak looks up the
 * host, rules out the cases without a running break and hands the host's member list to
 * memberStatuses, which pairs a display name with each ready flag.
 */
#include "UI/Menubar/ViewModel/PodPresence.h"

#include "Models/ClippedText.h"

std::optional<PodBreak> PodPresence::currentBreak(const std::optional<QString> &hostId, const LobbyPresence &lobby,
                                                  const QDateTime &now)
{
    if (!hostId)
        return std::nullopt;
    const User *host = lobby.users.findById(*hostId);
    if (!host || host->presence.pomoId)
        return std::nullopt;
    const std::optional<QDateTime> &ends = host->presence.breakEndsAt;
    // An end equal to `now` already counts as over.
    if (!ends || !ends->isValid() || *ends <= now)
        return std::nullopt;
    return PodBreak{*hostId, clippedText(host->name, kClippedNameLimit), *ends,
                    memberStatuses(host->presence.podMembers, lobby)};
}

QList<PodMemberStatus> PodPresence::memberStatuses(const QList<PodMember> &members, const LobbyPresence &lobby)
{
    QList<PodMemberStatus> statuses;
    statuses.reserve(members.size());
    for (const PodMember &member : members) {
        QString name;
        // Tested before the lookup, because the user may be listed in the lobby too and would
        // otherwise appear under their own name.
        if (lobby.currentUserId && member.userId == *lobby.currentUserId)
            name = QStringLiteral("You");
        else if (const User *user = lobby.users.findById(member.userId))
            name = clippedText(user->name, kClippedNameLimit);
        else
            name = QStringLiteral("Another member");
        statuses.append(PodMemberStatus{name, member.ready});
    }
    return statuses;
}
