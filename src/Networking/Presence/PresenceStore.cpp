#include "Networking/Presence/PresenceStore.h"

#include "Models/Contact.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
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

// Plain ordinal order of UTF-16 code units, as QStringView::compare orders them
// case-sensitively, four units at a time: sorting a large lobby compares many names
// that share a long prefix.
int compareUnits(QStringView lhs, QStringView rhs)
{
    const char16_t *a = lhs.utf16();
    const char16_t *b = rhs.utf16();
    const qsizetype common = std::min(lhs.size(), rhs.size());
    qsizetype i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 4 <= common; i += 4) {
            std::uint64_t x, y;
            std::memcpy(&x, a + i, sizeof x);
            std::memcpy(&y, b + i, sizeof y);
            if (x != y) {
                // The lowest differing bit lies in the first differing unit.
                i += std::countr_zero(x ^ y) / 16;
                return a[i] < b[i] ? -1 : 1;
            }
        }
    }
    for (; i < common; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return lhs.size() < rhs.size() ? -1 : lhs.size() > rhs.size() ? 1 : 0;
}

// The first eight units of a text as two numbers that order as the text does: where two
// prefixes differ, the texts differ in the same direction (a text that ends early reads
// as zeros, and sorts before any longer text it begins). Equal prefixes decide nothing.
struct UnitPrefix {
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    explicit UnitPrefix(QStringView text)
    {
        const qsizetype count = std::min<qsizetype>(text.size(), 8);
        for (qsizetype i = 0; i < count; ++i) {
            const std::uint64_t unit = text.utf16()[i];
            if (i < 4)
                high |= unit << (16 * (3 - i));
            else
                low |= unit << (16 * (7 - i));
        }
    }
    friend auto operator<=>(const UnitPrefix &, const UnitPrefix &) = default;
};

// Name first, then id: plain ordinal comparison of the texts, no locale, no case folding.
bool sortsBefore(QStringView name, QStringView id, QStringView otherName, QStringView otherId)
{
    const int byName = compareUnits(name, otherName);
    if (byName != 0)
        return byName < 0;
    return compareUnits(id, otherId) < 0;
}

// Whether one of `records` carries `ref`, compared in place: a diff of a whole lobby
// would otherwise make a list of refs for every person.
bool refMatches(const QList<PresenceEntry> &records, const std::optional<QString> &ref)
{
    return std::any_of(records.cbegin(), records.cend(),
                       [&ref](const PresenceEntry &record) { return record.ref == ref; });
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
    return found == m_slots.cend() ? noEntries() : *found;
}

PresenceEntryMap PresenceStore::entries() const
{
    return m_slots;
}

qsizetype PresenceStore::winnerOf(const QList<PresenceEntry> &entries)
{
    if (entries.size() == 1)
        return 0;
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

std::shared_ptr<const User> PresenceStore::sharedSpeaker(const QList<PresenceEntry> &entries)
{
    // The copy shares the records' storage, which nobody changes while it is shared.
    const auto kept = std::make_shared<const QList<PresenceEntry>>(entries);
    return std::shared_ptr<const User>(kept, &speakerOf(*kept));
}

PresenceStore::Overflow PresenceStore::apply(const PresenceEntryMap &joins, const PresenceEntryMap &leaves)
{
    // Moving one person's row shifts the rows after it; past this many people a diff
    // sorts the lobby once instead (a whole lobby's worth of joins, as a flush after a
    // reconnect may bring, would otherwise take seconds).
    constexpr qsizetype kRowByRowLimit = 256;
    const bool rowByRow = joins.size() + leaves.size() <= kRowByRowLimit;

    // Who each touched person was before the diff, so their row moves once however
    // many of their records changed.
    QHash<QString, std::optional<User>> before;
    const auto remember = [this, &before, rowByRow](const QString &userId) {
        if (!rowByRow || before.contains(userId))
            return;
        const auto found = m_slots.constFind(userId);
        before.insert(userId, found == m_slots.cend() ? std::nullopt : std::optional<User>(speakerOf(*found)));
    };

    for (auto leave = leaves.cbegin(); leave != leaves.cend(); ++leave) {
        const auto found = m_slots.find(leave.key());
        if (found == m_slots.end())
            continue;
        remember(leave.key());
        QList<PresenceEntry> kept;
        for (const PresenceEntry &entry : std::as_const(*found)) {
            if (!refMatches(leave.value(), entry.ref))
                kept.append(entry);
        }
        m_recordCount -= found->size() - kept.size();
        if (kept.isEmpty())
            m_slots.erase(found);
        else
            *found = std::move(kept);
    }

    Overflow overflow;
    for (auto join = joins.cbegin(); join != joins.cend(); ++join) {
        const QList<PresenceEntry> &present = entries(join.key());
        QList<PresenceEntry> merged;
        for (const PresenceEntry &entry : present) {
            if (!refMatches(join.value(), entry.ref))
                merged.append(entry);
        }
        merged.append(join.value());
        if (merged.size() > PresenceBounds::kMaxRecordsPerPerson) {
            merged.remove(0, merged.size() - PresenceBounds::kMaxRecordsPerPerson);
            ++overflow.trimmed;
        }
        const qsizetype growth = merged.size() - present.size();
        const bool own = m_currentUserId && *m_currentUserId == join.key();
        const bool newcomer = present.isEmpty() && !merged.isEmpty();
        if (!own
            && ((newcomer && m_slots.size() >= PresenceBounds::kMaxPeople)
                || (growth > 0 && m_recordCount + growth > PresenceBounds::kMaxRecords))) {
            ++overflow.leftOut;
            continue;
        }
        remember(join.key());
        m_recordCount += growth;
        if (merged.isEmpty()) {
            m_slots.remove(join.key());
            continue;
        }
        m_slots.insert(join.key(), std::move(merged));
    }

    if (std::optional<PresencePrivacy> own = ownPrivacy(joins))
        m_privacy = std::move(own);

    if (!rowByRow) {
        // Set aside like a replaced picture: see takeReplaced().
        m_replaced = std::make_shared<const UserList>(std::exchange(m_everyone, {}));
        rebuildViews();
        return overflow;
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        updateRow(it.key(), it.value());
    return overflow;
}

void PresenceStore::replaceEntries(PresenceEntryMap entries)
{
    m_privacy = ownPrivacy(entries);
    m_hasSnapshot = true;

    // Looked for before anything is erased: erasing would copy a map still shared with
    // the caller.
    const bool hasEmpty = std::any_of(entries.cbegin(), entries.cend(),
                                      [](const QList<PresenceEntry> &records) { return records.isEmpty(); });
    if (hasEmpty) {
        for (auto it = entries.begin(); it != entries.end();)
            it = it->isEmpty() ? entries.erase(it) : std::next(it);
    }
    // Set aside whole rather than freed here: see takeReplaced().
    struct Replaced {
        PresenceEntryMap records;
        UserList everyone;
        std::optional<UserList> friends;
    };
    m_replaced.reset();
    if (!m_slots.isEmpty() || !m_everyone.isEmpty())
        m_replaced = std::make_shared<const Replaced>(
            Replaced{std::exchange(m_slots, {}), std::exchange(m_everyone, {}), std::exchange(m_friends, {})});
    m_slots = std::move(entries);
    m_recordCount = 0;
    for (const QList<PresenceEntry> &records : std::as_const(m_slots))
        m_recordCount += records.size();
    rebuildViews();
}

void PresenceStore::rebuildViews()
{
    // One holder keeps the whole picture's records alive for the views, rather than one
    // per person: ten thousand allocations fewer now, ten thousand frees fewer when the
    // views let go. Its lists share their storage with the store's, which copies a list
    // before changing it, so what the views point at never changes. A person changed by
    // a later diff leaves their old records in the holder until the next picture: at
    // most one picture's worth. It is filled in the same walk that reads the names, while
    // each person's records are still in the cache: a second walk in sorted order would
    // reach them at random.
    const auto picture = std::make_shared<std::vector<QList<PresenceEntry>>>();
    picture->reserve(std::size_t(m_slots.size()));
    // The first units of each name ride along with the row, so most comparisons of a
    // large sort decide without reaching for the texts.
    struct Row {
        UnitPrefix prefix;
        QStringView name;
        QStringView id;
        const User *speaker;
    };
    std::vector<Row> rows;
    rows.reserve(std::size_t(m_slots.size()));
    for (const QList<PresenceEntry> &records : std::as_const(m_slots)) {
        const User &user = speakerOf(picture->emplace_back(records));
        rows.push_back(Row{UnitPrefix(user.name), user.name, user.id, &user});
    }
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        return sortsBefore(a.name, a.id, b.name, b.id);
    });
    std::vector<std::shared_ptr<const User>> sorted;
    sorted.reserve(rows.size());
    for (const Row &row : rows)
        sorted.emplace_back(picture, row.speaker);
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
            friends.removeAt(positionOf(speakerOf(*self).name, *m_currentUserId));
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
    return m_everyone.partitionPoint([&](const User &user) { return sortsBefore(user.name, user.id, name, id); });
}

void PresenceStore::updateRow(const QString &userId, const std::optional<User> &before)
{
    const auto found = m_slots.constFind(userId);
    const User *now = found == m_slots.cend() ? nullptr : &speakerOf(*found);
    if (!before && !now)
        return;
    if (before && now && *before == *now)
        return;

    invalidateFriends();
    if (before && now && before->name == now->name) {
        m_everyone.replace(positionOf(before->name, userId), sharedSpeaker(*found));
        return;
    }
    if (before)
        m_everyone.removeAt(positionOf(before->name, userId));
    if (now)
        m_everyone.insert(positionOf(now->name, userId), sharedSpeaker(*found));
}
