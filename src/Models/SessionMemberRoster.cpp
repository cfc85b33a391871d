/*
 * Splits the lobby into people in the keyed session now and people seen there earlier, then sorts
 * both groups as one list. members() works from the lobby it is given plus the ids remembered in
 * m_seen, so someone who came and went between two calls is never noticed. An absent key or lobby
 * wipes that memory.
 */
#include "Models/SessionMemberRoster.h"

#include <algorithm>

namespace {

int stateOrder(SessionMember::State state)
{
    switch (state) {
    case SessionMember::State::Focusing:
        return 0;
    case SessionMember::State::Away:
        return 1;
    case SessionMember::State::Left:
        return 2;
    }
    return 3;
}

} // namespace

QList<SessionMember> SessionMemberRoster::members(const std::optional<LobbyPresence> &lobby,
                                                  const std::optional<QString> &key)
{
    if (!key || !lobby) {
        m_key.reset();
        m_seen.clear();
        return {};
    }
    if (m_key != key) {
        m_key = key;
        m_seen.clear();
    }

    const std::optional<QString> &self = lobby->currentUserId;
    QList<SessionMember> current;
    QSet<QString> currentIds;
    for (const User &user : lobby->users) {
        if (self && user.id == *self)
            continue;
        const PresenceState &presence = user.presence;
        // The key is set by now, so someone with no session at all cannot match it.
        if (!presence.isOnline || presence.sessionRootId() != key)
            continue;
        current.append(SessionMember{
            user.id,
            user.name,
            presence.isAway() ? SessionMember::State::Away : SessionMember::State::Focusing,
            presence.taskLabel,
            !presence.masterPomoId && presence.pomoId == key,
        });
        currentIds.insert(user.id);
    }
    m_seen.unite(currentIds);

    QList<SessionMember> roster = current;
    for (const User &user : lobby->users) {
        if (self && user.id == *self)
            continue;
        // Someone seen before who is now offline or in another session counts as left. Someone
        // gone from the lobby is not listed, but the id stays remembered, so they show as left if
        // they reappear outside the session.
        if (m_seen.contains(user.id) && !currentIds.contains(user.id))
            roster.append(SessionMember{user.id, user.name, SessionMember::State::Left, std::nullopt, false});
    }

    // Lower-casing once per member spares the sort from repeating it in each comparison.
    struct Keyed {
        SessionMember member;
        QString lowerName;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(std::size_t(roster.size()));
    for (SessionMember &member : roster) {
        QString lower = member.name.toLower();
        keyed.push_back(Keyed{std::move(member), std::move(lower)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        const int aState = stateOrder(a.member.state), bState = stateOrder(b.member.state);
        if (aState != bState)
            return aState < bState;
        if (a.lowerName != b.lowerName)
            return a.lowerName < b.lowerName;
        // Names that differ only in case are settled by id, which keeps the order steady between
        // calls.
        return a.member.id < b.member.id;
    });

    QList<SessionMember> sorted;
    sorted.reserve(qsizetype(keyed.size()));
    for (Keyed &entry : keyed)
        sorted.append(std::move(entry.member));
    return sorted;
}
