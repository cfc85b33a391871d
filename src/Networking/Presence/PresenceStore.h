#pragma once

#include "Models/LobbyPresence.h"
#include "Networking/Presence/PresenceBounds.h"
#include "Networking/Presence/PresenceDiff.h"
#include "Networking/Presence/PresenceEntry.h"
#include "Models/PresencePrivacy.h"
#include "Models/UserList.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

// Everything presence says about the people in the lobby. Each person may have several
// presence records at once (one per device); the best-ranked one speaks for them. The
// views (everyone, the friends, the lobby) are kept up to date as records change, so a
// one-person diff costs the same in a lobby of ten thousand as in one of ten: it
// re-ranks only that person and moves only their row.
//
// Main thread only.
class PresenceStore {
public:
    // The signed-in user's id, from the lobby join reply.
    const std::optional<QString> &currentUserId() const { return m_currentUserId; }
    void setCurrentUserId(std::optional<QString> userId);

    // A complete picture has been taken in since the store was last reset or marked stale.
    bool hasSnapshot() const { return m_hasSnapshot; }
    // The signed-in user's own privacy, as presence last reported it.
    const std::optional<PresencePrivacy> &privacy() const { return m_privacy; }

    // The records of one user in arrival order; empty when the lobby does not hold them.
    const QList<PresenceEntry> &entries(const QString &userId) const;
    // Every record, by user id. Builds a copy: for inspection, not for every update.
    PresenceEntryMap entries() const;
    QStringList userIds() const { return m_slots.keys(); }
    qsizetype userCount() const { return m_slots.size(); }
    qsizetype recordCount() const { return m_recordCount; }

    // What a diff could not bring in without taking the lobby beyond PresenceBounds.
    struct Overflow {
        // People whose joins were left out: newcomers once kMaxPeople are present, and
        // joins that would take the records beyond kMaxRecords. The signed-in user's own
        // records always come in.
        qsizetype leftOut = 0;
        // People whose oldest records went to stay within kMaxRecordsPerPerson.
        qsizetype trimmed = 0;
    };

    // Merges one diff: every leave first, then every join. A joining record replaces a
    // present record with the same ref and moves to the end of its user's list.
    Overflow apply(const PresenceEntryMap &joins, const PresenceEntryMap &leaves);
    Overflow apply(const PresenceDiff &diff) { return apply(diff.joins, diff.leaves); }
    // Takes in a complete picture: the records are replaced, the store holds a snapshot
    // and the own privacy is read from the new records.
    void replaceEntries(PresenceEntryMap entries);
    // What the last picture replaced: the records and views the store held before.
    // Freeing a large lobby's records takes milliseconds, which need not stand between a
    // frame and the views observers are given: the caller lets go of this once observers
    // hold the new views. Null when nothing was replaced. Not taken, it is freed when the
    // next picture comes.
    std::shared_ptr<const void> takeReplaced() { return std::exchange(m_replaced, nullptr); }
    // The held picture may be out of date: no snapshot, no own privacy; records are kept.
    void markStale();
    // Back to the state of a new store (sign-out).
    void reset();

    // Everyone in the lobby, the signed-in user included, one User per person, ordered
    // by name and then id (ordinal, case-sensitive).
    const UserList &everyone() const { return m_everyone; }
    // Everyone but the signed-in user, in the same order.
    UserList users() const;
    LobbyPresence lobby() const { return LobbyPresence{m_currentUserId, m_everyone, m_privacy}; }

private:
    // The record that speaks for the user: the first of the best-ranked.
    static qsizetype winnerOf(const QList<PresenceEntry> &entries);
    static const User &speakerOf(const QList<PresenceEntry> &entries) { return entries.at(winnerOf(entries)).user; }
    // The speaking user as the views hold them: pointing into the records, which it keeps
    // alive, so a view costs no copy of the user and never sees the records change.
    static std::shared_ptr<const User> sharedSpeaker(const QList<PresenceEntry> &entries);
    std::optional<PresencePrivacy> ownPrivacy(const PresenceEntryMap &entries) const;
    static std::optional<PresencePrivacy> firstPrivacy(const QList<PresenceEntry> &records);
    qsizetype positionOf(const QString &name, const QString &id) const;
    // Moves the user's row in `everyone` from what `before` was to what their records say now.
    void updateRow(const QString &userId, const std::optional<User> &before);
    // Builds `everyone` afresh from the records, sorted once.
    void rebuildViews();
    void invalidateFriends() { m_friends.reset(); }

    std::optional<QString> m_currentUserId;
    bool m_hasSnapshot = false;
    std::optional<PresencePrivacy> m_privacy;
    // Never an empty list.
    PresenceEntryMap m_slots;
    // Records in m_slots.
    qsizetype m_recordCount = 0;
    UserList m_everyone;
    mutable std::optional<UserList> m_friends;
    // What the last picture replaced, until takeReplaced() hands it out.
    std::shared_ptr<const void> m_replaced;
};
