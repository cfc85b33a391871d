/*
 * Looks people up in the lobby and returns copies; owner() scans in list order and passes over
 * anyone without a pomo of their own.
 */
#include "Models/LobbyPresence.h"

std::optional<User> LobbyPresence::currentUser() const
{
    if (!currentUserId)
        return std::nullopt;
    if (const User *user = users.findById(*currentUserId))
        return *user;
    return std::nullopt;
}

std::optional<User> LobbyPresence::owner(const QString &pomoId) const
{
    for (const User &user : users) {
        if (user.presence.pomoId == pomoId)
            return user;
    }
    return std::nullopt;
}
