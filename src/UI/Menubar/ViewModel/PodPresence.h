#pragma once

#include "Models/LobbyPresence.h"
#include "Models/PodBreak.h"
#include "Models/PodMember.h"
#include "Models/PodMemberStatus.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// What presence says about the user's pod: its running break and its members as the
// break screen and the ready card show them. Names are cleaned before they are shown.
class PodPresence {
public:
    PodPresence() = delete;

    // The pod's break: only while the host is in the lobby, not focusing, and has a break
    // end after `now`.
    static std::optional<PodBreak> currentBreak(const std::optional<QString> &hostId, const LobbyPresence &lobby,
                                                const QDateTime &now);
    // One row per member in the given order: "You" for the user, the lobby's name for
    // others, "Another member" for someone the lobby does not show.
    static QList<PodMemberStatus> memberStatuses(const QList<PodMember> &members, const LobbyPresence &lobby);
};
