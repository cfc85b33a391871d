#pragma once

#include "Models/PresencePrivacy.h"
#include "Models/User.h"
#include "Models/UserList.h"

#include <QString>

#include <optional>

// The lobby as session observers see it: everyone in it, the signed-in user included,
// one User per person ordered by name and then id.
struct LobbyPresence {
    // Absent until the lobby join reply names the signed-in user.
    std::optional<QString> currentUserId{};
    UserList users{};
    std::optional<PresencePrivacy> privacy{};

    std::optional<User> currentUser() const;
    // The person whose own pomo has that id; a follower of that session is not its owner.
    std::optional<User> owner(const QString &pomoId) const;

    friend bool operator==(const LobbyPresence &, const LobbyPresence &) = default;
};
