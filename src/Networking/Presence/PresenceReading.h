#pragma once

// The rules of reading presence JSON, written once over a read-only view of a JSON value
// so that the generic tree (AnyCodable) and the typed frame reader apply the very same
// leniency, ids and refusals. Internal to PresenceParser and PresenceFrameReader.
//
// A view V offers: isObject(), toString(), toInt64(), toBool(),
// forEachMember(f(key, V)) in document order, forEachElement(f(V)) (false for no array),
// allObjects() (an array whose elements are all objects), keyEquals(key, ascii) and
// keyText(key). An absent member is a view that reads as null. Two readings exist for
// speed alone and answer what the plain ones would: toRepeatedString() is toString()
// for texts that many records repeat (status words, task labels), which a view may hand
// out as one shared copy; toInstant() is InternetDateTime::parse of a string value.

#include "Models/ClippedText.h"
#include "Models/PodReadiness.h"
#include "Networking/Wire/InternetDateTime.h"
#include "Networking/Presence/PresenceBounds.h"
#include "Networking/Presence/PresenceDiff.h"
#include "Networking/Presence/PresenceEntry.h"
#include "Networking/Presence/PresenceEntryMapBuilder.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace PresenceReading {

inline const QString kOnlineStatus = QStringLiteral("online");
inline const QString kUnknownStatus = QStringLiteral("unknown");

// The status words the service speaks. Any other text (another spelling, a word of a
// newer service, megabytes) is held as kUnknownStatus, which is not away and counts as
// online as the record says: what a word nothing here interprets could say anyway.
inline const std::array<QString, 4> kStatusWords{kOnlineStatus, QStringLiteral("idle"), QStringLiteral("away"),
                                                 QStringLiteral("focusing")};

// A record's status word: absent or of another JSON kind, online.
inline QString statusWord(const std::optional<QString> &text)
{
    if (!text)
        return kOnlineStatus;
    for (const QString &word : kStatusWords) {
        if (*text == word)
            return word;
    }
    return kUnknownStatus;
}

// A text id or ref within PresenceBounds::kMaxIdLength; nothing for a longer one.
inline std::optional<QString> boundedId(std::optional<QString> text)
{
    if (text && text->size() > PresenceBounds::kMaxIdLength)
        return std::nullopt;
    return text;
}

// The members named in `keys`, found in one walk over the object (absent where missing
// or when the value is no object). When a key repeats, the last one counts, as in a
// JSON object read into a map. A lobby snapshot reads some twenty keys per person, and
// one walk with cheap length checks costs far less than twenty lookups.
template <typename V, std::size_t N>
std::array<V, N> pick(const V &object, const std::array<std::string_view, N> &keys)
{
    std::array<V, N> found{};
    object.forEachMember([&](const auto &key, const V &value) {
        for (std::size_t i = 0; i < N; ++i) {
            if (V::keyEquals(key, keys[i])) {
                found[i] = value;
                break;
            }
        }
    });
    return found;
}

enum UserKey { Metas, Privacy };
constexpr std::array<std::string_view, 2> kUserKeys{"metas", "privacy"};

enum RecordKey { PhxRef, Name, Email, Status, Online, Pomo, AwaySince, BreakEndsAt, PodMembers, PodHostId };
constexpr std::array<std::string_view, 10> kRecordKeys{"phx_ref",     "name",       "email",      "status",
                                                       "online",      "pomo",       "away_since", "break_ends_at",
                                                       "pod_members", "pod_host_id"};

enum PodMemberKey { UserId, Ready };
constexpr std::array<std::string_view, 2> kPodMemberKeys{"user_id", "ready"};

enum PomoKey { Id, StartedAt, EndsAt, TaskLabel, MasterPomoId, MasterUserId, MasterName };
constexpr std::array<std::string_view, 7> kPomoKeys{
    "id", "started_at", "ends_at", "task_label", "master_pomo_id", "master_user_id", "master_name"};

enum PrivacyKey { AppearOffline, HiddenFrom };
constexpr std::array<std::string_view, 2> kPrivacyKeys{"appear_offline", "hidden_from"};

enum DiffKey { Joins, Leaves };
constexpr std::array<std::string_view, 2> kDiffKeys{"joins", "leaves"};

// What QString::number gives for an integer, written without the locale machinery
// behind it: a lobby snapshot formats an id or two per person.
inline QString decimalText(qint64 number)
{
    char digits[20];
    char *const end = digits + sizeof digits;
    char *begin = end;
    // Counted in the negative range, so that the lowest value needs no special case.
    qint64 rest = number < 0 ? number : -number;
    do {
        *--begin = char('0' - rest % 10);
        rest /= 10;
    } while (rest != 0);
    QString text(qsizetype(end - begin) + (number < 0 ? 1 : 0), Qt::Uninitialized);
    QChar *out = text.data();
    if (number < 0)
        *out++ = u'-';
    for (const char *digit = begin; digit != end; ++digit)
        *out++ = QLatin1Char(*digit);
    return text;
}

// An id: a JSON string as it is (even empty) up to kMaxIdLength, a JSON integer as
// decimal text; every other kind is no id.
template <typename V>
std::optional<QString> id(const V &value)
{
    if (const std::optional<qint64> number = value.toInt64())
        return decimalText(*number);
    return boundedId(value.toString());
}

template <typename V>
std::optional<QDateTime> instant(const V &value)
{
    return value.toInstant();
}

inline QString fallbackName(const QString &email)
{
    for (const QStringView piece : QStringView(email).tokenize(u'@', Qt::SkipEmptyParts))
        return piece.toString();
    return email;
}

// A name, task label or host name as everything after the reading holds it: cleaned and
// cut here, once, so that no text as long as the frame that brought it reaches the store,
// the observers or a view.
inline std::optional<QString> shownText(std::optional<QString> text, int limit)
{
    if (text)
        *text = clippedText(*text, limit);
    return text;
}

template <typename V>
PresenceState pomo(const V &value, const QString &status)
{
    const auto fields = pick(value, kPomoKeys);
    PresenceState state;
    state.status = status;
    state.isOnline = true;
    state.pomoStartedAt = instant(fields[StartedAt]);
    state.pomoEndsAt = instant(fields[EndsAt]);
    state.taskLabel = shownText(fields[TaskLabel].toRepeatedString(), kClippedLabelLimit);
    state.pomoId = id(fields[Id]);
    state.masterPomoId = id(fields[MasterPomoId]);
    state.masterUserId = id(fields[MasterUserId]);
    state.masterName = shownText(fields[MasterName].toString(), kClippedNameLimit);
    return state;
}

// Nothing unless an object with a boolean "appear_offline"; "hidden_from" keeps integer
// and string elements as id text and skips the rest.
template <typename V>
std::optional<PresencePrivacy> privacy(const V &value)
{
    if (!value.isObject())
        return std::nullopt;
    const auto fields = pick(value, kPrivacyKeys);
    const std::optional<bool> appearOffline = fields[AppearOffline].toBool();
    if (!appearOffline)
        return std::nullopt;
    PresencePrivacy result;
    result.appearOffline = *appearOffline;
    fields[HiddenFrom].forEachElement([&](const V &element) {
        if (const std::optional<qint64> number = element.toInt64())
            result.hiddenFrom.insert(decimalText(*number));
        else if (std::optional<QString> text = boundedId(element.toString()))
            result.hiddenFrom.insert(*std::move(text));
    });
    return result;
}

template <typename V>
QList<PodMember> podMembers(const V &value)
{
    QList<PodMember> members;
    if (!value.allObjects())
        return members;
    value.forEachElement([&](const V &element) {
        const auto member = pick(element, kPodMemberKeys);
        std::optional<QString> userId = id(member[UserId]);
        if (!userId)
            return;
        const std::optional<QString> ready = member[Ready].toRepeatedString();
        members.append(PodMember{std::move(*userId), ready ? PodReadiness::fromRaw(*ready) : std::nullopt});
    });
    return members;
}

// One record of a user: the user (id from the presence map's key, never from the
// record), their presence state, the record's ref and the user's privacy.
template <typename V>
PresenceEntry entry(const QString &userId, const V &meta, const std::optional<PresencePrivacy> &userPrivacy)
{
    const auto record = pick(meta, kRecordKeys);

    std::optional<QString> name = record[Name].toString();
    if (!name)
        name = fallbackName(record[Email].toString().value_or(QString()));
    name = shownText(std::move(name), kClippedNameLimit);
    const QString status = statusWord(record[Status].toRepeatedString());

    // The pomo's own reading, when there is one, says the person is online.
    PresenceState state;
    if (record[Pomo].isObject()) {
        state = pomo(record[Pomo], status);
    } else {
        state.status = status;
        state.isOnline = record[Online].toBool().value_or(true);
    }
    state.awaySince = instant(record[AwaySince]);
    state.breakEndsAt = instant(record[BreakEndsAt]);
    state.podMembers = podMembers(record[PodMembers]);
    state.podHostId = id(record[PodHostId]);

    return PresenceEntry{boundedId(record[PhxRef].toString()), User{userId, std::move(*name), std::move(state)},
                         userPrivacy};
}

// A user without a usable "metas" list is left out. A user id given twice counts once,
// with its last value. Only the newest kMaxRecordsPerPerson records (the last in the list)
// are read; a user cut so is counted in `cuts`.
template <typename V>
PresenceEntryMapBuilder::User user(QString userId, const V &userObject, PresenceCuts &cuts)
{
    const auto fields = pick(userObject, kUserKeys);
    const V &metas = fields[Metas];
    if (!metas.allObjects() || metas.size() == 0)
        return {std::move(userId), std::nullopt};
    const std::optional<PresencePrivacy> userPrivacy = privacy(fields[Privacy]);

    const qsizetype skipped = std::max<qsizetype>(metas.size() - PresenceBounds::kMaxRecordsPerPerson, 0);
    if (skipped > 0)
        ++cuts.trimmedPeople;
    QList<PresenceEntry> entries;
    entries.reserve(metas.size() - skipped);
    qsizetype index = 0;
    metas.forEachElement([&](const V &meta) {
        if (index++ >= skipped)
            entries.append(entry(userId, meta, userPrivacy));
    });
    return {std::move(userId), std::move(entries)};
}

// A presence map: user id -> user object. Anything but an object reads as an empty map.
// The users are read first and the map made after (see PresenceEntryMapBuilder).
//
// A map of more than kMaxPeople members, or whose users hold more than kMaxRecords
// records (after each user's own cut; `records` counts on from what the frame held
// already), is refused whole and reads as empty: the count of members is known before
// anything is read, and reading stops at the first record beyond the bound, so a refusal
// costs no more than a lobby at the bounds. Members are counted as the view holds them: a
// frame's text may repeat a key that the generic tree has merged, so only a map beyond
// the bound with repeated keys can be refused by one reader and not the other.
template <typename V>
PresenceEntryMap entries(const V &presenceMap, PresenceCuts &cuts, qsizetype &records)
{
    if (presenceMap.size() > PresenceBounds::kMaxPeople) {
        cuts.refused = PresenceCuts::Refusal::People;
        return {};
    }
    std::vector<PresenceEntryMapBuilder::User> users;
    users.reserve(std::size_t(presenceMap.size()));
    presenceMap.forEachMember([&](const auto &key, const V &userObject) {
        if (records > PresenceBounds::kMaxRecords)
            return;
        // A user whose id is too long to be one is nobody the lobby can hold.
        std::optional<QString> userId = boundedId(V::keyText(key));
        if (!userId)
            return;
        users.push_back(user(*std::move(userId), userObject, cuts));
        if (users.back().records)
            records += users.back().records->size();
    });
    if (records > PresenceBounds::kMaxRecords) {
        cuts.refused = PresenceCuts::Refusal::Records;
        return {};
    }
    return PresenceEntryMapBuilder::build(std::move(users));
}

// A picture: a presence map of its own.
template <typename V>
PresenceEntryMap entries(const V &presenceMap, PresenceCuts &cuts)
{
    qsizetype records = 0;
    return entries(presenceMap, cuts, records);
}

// A missing or non-object side is empty. The two sides share the bound on records (a
// diff costs what its records cost, whichever side they are on); either side refused
// refuses the whole diff.
template <typename V>
PresenceDiff diff(const V &payload, PresenceCuts &cuts)
{
    const auto sides = pick(payload, kDiffKeys);
    qsizetype records = 0;
    PresenceEntryMap joins = entries(sides[Joins], cuts, records);
    PresenceEntryMap leaves = cuts.refused ? PresenceEntryMap() : entries(sides[Leaves], cuts, records);
    if (cuts.refused)
        return {};
    return PresenceDiff{std::move(joins), std::move(leaves)};
}

} // namespace PresenceReading
