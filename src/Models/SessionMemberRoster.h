#pragma once

#include "Models/SessionMember.h"
#include "Models/LobbyPresence.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// Builds the roster of the session the user is in from the lobby, and remembers who
// has been in it, so that someone who drops out stays listed as left instead of
// vanishing. The memory lasts while the session key stays the same.
class SessionMemberRoster {
public:
    // `key` is the root pomo id of the user's session (absent when in none). Lists the
    // others, focusing first, then away, then left; by lower-cased name, then id.
    QList<SessionMember> members(const std::optional<LobbyPresence> &lobby, const std::optional<QString> &key);

    const std::optional<QString> &key() const { return m_key; }
    const QSet<QString> &seen() const { return m_seen; }

private:
    std::optional<QString> m_key;
    QSet<QString> m_seen;
};
