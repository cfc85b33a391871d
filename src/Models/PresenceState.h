#pragma once

#include "Models/PodMember.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// What presence says about one person right now. Ids are decimal text whatever JSON
// kind carried them; instants are UTC.
struct PresenceState {
    // The service's status word as presence reads it ("online", "idle", "away", "focusing",
    // or "unknown" for any other); only "away" means anything here.
    QString status{};
    bool isOnline = true;
    std::optional<QDateTime> pomoStartedAt{};
    std::optional<QDateTime> pomoEndsAt{};
    std::optional<QString> taskLabel{};
    std::optional<QString> pomoId{};
    // Set when the person follows someone else's session: that session's pomo and host.
    std::optional<QString> masterPomoId{};
    std::optional<QString> masterUserId{};
    std::optional<QString> masterName{};
    std::optional<QDateTime> awaySince{};
    std::optional<QDateTime> breakEndsAt{};
    QList<PodMember> podMembers{};
    std::optional<QString> podHostId{};

    // Case-sensitive: "Away" is not away.
    bool isAway() const { return status == u"away"; }

    // The break end while it is still ahead of `now`. A person in a pomo is on no
    // break, whatever the record says.
    std::optional<QDateTime> breakEnd(const QDateTime &now) const;

    // The id of the session the person takes part in: the host's pomo for a follower,
    // their own pomo for a host. Equal roots mean the same session.
    const std::optional<QString> &sessionRootId() const { return masterPomoId ? masterPomoId : pomoId; }

    friend bool operator==(const PresenceState &, const PresenceState &) = default;
};
