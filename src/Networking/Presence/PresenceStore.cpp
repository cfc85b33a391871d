#include "Networking/Presence/PresenceStore.h"

#include "Models/Contact.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Orders the records of one person: the more engaged status first, then the later
// pomo start and end, then the ref text. Absent times count as the distant past.
struct MetaRank {
    Contact::Status status;
    qint64 startedAt;
    qint64 endsAt;
    QString ref;

    explicit MetaRank(const PresenceEntry &entry)
        : status(rankStatus(entry.user.presence))
        , startedAt(millis(entry.user.presence.pomoStartedAt))
        , endsAt(millis(entry.user.presence.pomoEndsAt))
        , ref(entry.ref.value_or(QString()))
    {
    }

    friend bool operator<(const MetaRank &lhs, const MetaRank &rhs)
    {
        if (lhs.status != rhs.status)
            return lhs.status < rhs.status;
        if (lhs.startedAt != rhs.startedAt)
            return lhs.startedAt < rhs.startedAt;
        if (lhs.endsAt != rhs.endsAt)
            return lhs.endsAt < rhs.endsAt;
        return QStringView(lhs.ref).compare(QStringView(rhs.ref)) < 0;
    }

    // The status text counts only for "away"; a break end counts whether or not it is
    // still ahead, and an offline record ranks offline whatever else it says.
    static Contact::Status rankStatus(const PresenceState &state)
    {
        if (!state.isOnline)
            return Contact::Status::Offline;
        if (state.isAway())
            return Contact::Status::Away;
        if (state.pomoId || state.pomoEndsAt)
            return Contact::Status::Focusing;
        if (state.breakEndsAt)
            return Contact::Status::OnBreak;
        return Contact::Status::Online;
    }

    static qint64 millis(const std::optional<QDateTime> &instant)
    {
        return instant ? instant->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    }
};

// Name first, then id: plain ordinal comparison of the texts, no locale, no case folding.
bool sortsBefore(const QString &name, const QString &id, const QString &otherName, const QString &otherId)
{
    const int byName = QStringView(name).compare(QStringView(otherName));
    if (byName != 0)
        return byName < 0;
    return QStringView(id).compare(QStringView(otherId)) < 0;
}

bool refMatches(const QList<std::optional<QString>> &refs, const std::optional<QString> &ref)
{
    return std::find(refs.begin(), refs.end(), ref) != refs.end();
}

QList<std::optional<QString>> refsOf(const QList<PresenceEntry> &entries)
{
    QList<std::optional<QString>> refs;
    refs.reserve(entries.size());
    for (const PresenceEntry &entry : entries)
        refs.append(entry.ref);
    return refs;
}

const QList<PresenceEntry> &noEntries()
{
    static const QList<PresenceEntry> empty;
    return empty;
}

} // namespace

void PresenceStore::setCurrentUserId(std::optional<QString> userId)
{
    if (m_currentUserId == userId)
        return;
    m_currentUserId = std::move(userId);
    invalidateFriends();
    // A privacy taken for another id is not this user's; a complete picture already held
    // tells this user's own.
    m_privacy.reset();
    if (m_currentUserId && m_hasSnapshot)
        m_privacy = firstPrivacy(entries(*m_currentUserId));
}

const QList<PresenceEntry> &PresenceStore::entries(const QString &userId) const
{
    const auto found = m_slots.constFind(userId);
    return found == m_slots.cend() ? noEntries() : found->entries;
}

PresenceEntryMap PresenceStore::entries() const
{
    PresenceEntryMap map;
    map.reserve(m_slots.size());
    for (auto it = m_slots.cbegin(); it != m_slots.cend(); ++it)
        map.insert(it.key(), it->entries);
    return map;
}

qsizetype PresenceStore::winnerOf(const QList<PresenceEntry> &entries)
{
    // The first of the best: a later record wins only by ranking strictly higher.
    qsizetype winner = 0;
    MetaRank best(entries.first());
    for (qsizetype i = 1; i < entries.size(); ++i) {
        MetaRank rank(entries[i]);
        if (best < rank) {
            winner = i;
            best = std::move(rank);
        }
    }
    return winner;
}

void PresenceStore::apply(const PresenceEntryMap &joins, const PresenceEntryMap &leaves)
{
    // Who each touched person was before the diff, so their row moves once however
    // many of their records changed.
    QHash<QString, std::optional<User>> before;
    const auto remember = [this, &before](const QString &userId) {
        if (before.contains(userId))
            return;
        const auto found = m_slots.constFind(userId);
        before.insert(userId, found == m_slots.cend() ? std::nullopt : std::optional<User>(found->user()));
    };

    for (auto leave = leaves.cbegin(); leave != leaves.cend(); ++leave) {
        const auto found = m_slots.find(leave.key());
        if (found == m_slots.end())
            continue;
        remember(leave.key());
        const QList<std::optional<QString>> leaving = refsOf(leave.value());
        QList<PresenceEntry> kept;
        for (const PresenceEntry &entry : std::as_const(found->entries)) {
            if (!refMatches(leaving, entry.ref))
                kept.append(entry);
        }
        if (kept.isEmpty()) {
            m_slots.erase(found);
        } else {
            found->entries = std::move(kept);
            found->winner = winnerOf(found->entries);
        }
    }

    for (auto join = joins.cbegin(); join != joins.cend(); ++join) {
        remember(join.key());
        const QList<std::optional<QString>> joining = refsOf(join.value());
        QList<PresenceEntry> merged;
        for (const PresenceEntry &entry : entries(join.key())) {
            if (!refMatches(joining, entry.ref))
                merged.append(entry);
        }
        merged.append(join.value());
        if (merged.isEmpty()) {
            m_slots.remove(join.key());
            continue;
        }
        Slot &slot = m_slots[join.key()];
        slot.entries = std::move(merged);
        slot.winner = winnerOf(slot.entries);
    }

    if (std::optional<PresencePrivacy> own = ownPrivacy(joins))
        m_privacy = std::move(own);

    for (auto it = before.cbegin(); it != before.cend(); ++it)
        updateRow(it.key(), it.value());
}

void PresenceStore::replaceEntries(PresenceEntryMap entries)
{
    m_privacy = ownPrivacy(entries);
    m_hasSnapshot = true;

    m_slots.clear();
    m_slots.reserve(entries.size());
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->isEmpty())
            continue;
        const qsizetype winner = winnerOf(*it);
        m_slots.insert(it.key(), Slot{std::move(*it), winner});
    }

    std::vector<const User *> order;
    order.reserve(std::size_t(m_slots.size()));
    for (const Slot &slot : std::as_const(m_slots))
        order.push_back(&slot.user());
    std::sort(order.begin(), order.end(),
              [](const User *a, const User *b) { return sortsBefore(a->name, a->id, b->name, b->id); });
    std::vector<User> sorted;
    sorted.reserve(order.size());
    for (const User *user : order)
        sorted.push_back(*user);
    m_everyone = UserList(std::move(sorted));
    invalidateFriends();
}

void PresenceStore::markStale()
{
    m_hasSnapshot = false;
    m_privacy.reset();
}

void PresenceStore::reset()
{
    *this = PresenceStore();
}

UserList PresenceStore::users() const
{
    if (!m_currentUserId)
        return m_everyone;
    if (!m_friends) {
        UserList friends = m_everyone;
        const auto self = m_slots.constFind(*m_currentUserId);
        if (self != m_slots.cend())
            friends.removeAt(positionOf(self->user().name, *m_currentUserId));
        m_friends = std::move(friends);
    }
    return *m_friends;
}

std::optional<PresencePrivacy> PresenceStore::ownPrivacy(const PresenceEntryMap &entries) const
{
    // Until the join reply names the user, no record is known to be theirs: taking another
    // person's setting would show it, and later send it back, as the user's own.
    if (!m_currentUserId)
        return std::nullopt;
    const auto found = entries.constFind(*m_currentUserId);
    return found == entries.cend() ? std::nullopt : firstPrivacy(*found);
}

std::optional<PresencePrivacy> PresenceStore::firstPrivacy(const QList<PresenceEntry> &records)
{
    for (const PresenceEntry &record : records) {
        if (record.privacy)
            return record.privacy;
    }
    return std::nullopt;
}

qsizetype PresenceStore::positionOf(const QString &name, const QString &id) const
{
    return m_everyone.partitionPoint(
        [&](const User &user) { return sortsBefore(user.name, user.id, name, id); });
}

void PresenceStore::updateRow(const QString &userId, const std::optional<User> &before)
{
    const auto found = m_slots.constFind(userId);
    const User *now = found == m_slots.cend() ? nullptr : &found->user();
    if (!before && !now)
        return;
    if (before && now && *before == *now)
        return;

    invalidateFriends();
    if (before && now && before->name == now->name) {
        m_everyone.replace(positionOf(before->name, userId), *now);
        return;
    }
    if (before)
        m_everyone.removeAt(positionOf(before->name, userId));
    if (now)
        m_everyone.insert(positionOf(now->name, userId), *now);
}
