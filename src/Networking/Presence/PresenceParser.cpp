#include "Networking/Presence/PresenceParser.h"

#include "Networking/Channel/InternetDateTime.h"

#include <array>

namespace {

const QString kPodHostId = QStringLiteral("pod_host_id");
const QString kJoins = QStringLiteral("joins");
const QString kLeaves = QStringLiteral("leaves");
const QString kOnlineStatus = QStringLiteral("online");

// The members named in `keys`, found in one walk over the object (null where absent or
// when the value is no object). A lobby snapshot reads some twenty keys per person, and
// one walk with cheap length checks costs far less than twenty tree lookups.
template <std::size_t N>
std::array<const AnyCodable *, N> pick(const AnyCodable &object, const std::array<QStringView, N> &keys)
{
    std::array<const AnyCodable *, N> found{};
    const AnyCodable::Object *members = object.asObject();
    if (!members)
        return found;
    for (const auto &[key, value] : *members) {
        for (std::size_t i = 0; i < N; ++i) {
            if (key.size() == keys[i].size() && QStringView(key) == keys[i]) {
                found[i] = &value;
                break;
            }
        }
    }
    return found;
}

const AnyCodable &valueOf(const AnyCodable *member)
{
    return member ? *member : AnyCodable::null();
}

enum UserKey { Metas, Privacy };
constexpr std::array<QStringView, 2> kUserKeys{u"metas", u"privacy"};

enum RecordKey { PhxRef, Name, Email, Status, Online, Pomo, AwaySince, BreakEndsAt, PodMembers, PodHostId };
constexpr std::array<QStringView, 10> kRecordKeys{u"phx_ref", u"name", u"email", u"status", u"online", u"pomo",
                                                 u"away_since", u"break_ends_at", u"pod_members", u"pod_host_id"};

enum PodMemberKey { UserId, Ready };
constexpr std::array<QStringView, 2> kPodMemberKeys{u"user_id", u"ready"};

enum PomoKey { Id, StartedAt, EndsAt, TaskLabel, MasterPomoId, MasterUserId, MasterName };
constexpr std::array<QStringView, 7> kPomoKeys{u"id", u"started_at", u"ends_at", u"task_label",
                                              u"master_pomo_id", u"master_user_id", u"master_name"};

} // namespace

PresenceEntryMap PresenceParser::parseStateEntries(const AnyCodable::Object &payload)
{
    PresenceEntryMap result;
    result.reserve(qsizetype(payload.size()));
    for (const auto &[userId, userObject] : payload)
        parseUserObject(userId, userObject, result);
    return result;
}

PresenceEntryMap PresenceParser::parseEntries(const AnyCodable &presenceMap)
{
    if (const AnyCodable::Object *object = presenceMap.asObject())
        return parseStateEntries(*object);
    return {};
}

PresenceDiff PresenceParser::parseDiff(const AnyCodable::Object &payload)
{
    const auto side = [&payload](const QString &key) {
        const auto found = payload.find(key);
        return found == payload.end() ? PresenceEntryMap() : parseEntries(found->second);
    };
    return PresenceDiff{side(kJoins), side(kLeaves)};
}

PresenceDiff PresenceParser::parseDiff(const AnyCodable &payload)
{
    if (const AnyCodable::Object *object = payload.asObject())
        return parseDiff(*object);
    return {};
}

void PresenceParser::parseUserObject(const QString &userId, const AnyCodable &userObject, PresenceEntryMap &into)
{
    const auto user = pick(userObject, kUserKeys);
    const AnyCodable::Array *metas = objectList(valueOf(user[Metas]));
    if (!metas || metas->empty())
        return;
    const std::optional<PresencePrivacy> privacy = parsePrivacy(valueOf(user[Privacy]));

    QList<PresenceEntry> entries;
    entries.reserve(qsizetype(metas->size()));
    for (const AnyCodable &meta : *metas)
        entries.append(parseEntry(userId, meta, privacy));
    into.insert(userId, std::move(entries));
}

PresenceEntry PresenceParser::parseEntry(const QString &userId, const AnyCodable &meta,
                                         const std::optional<PresencePrivacy> &privacy)
{
    const auto record = pick(meta, kRecordKeys);

    std::optional<QString> name = valueOf(record[Name]).toString();
    if (!name)
        name = fallbackName(valueOf(record[Email]).toString().value_or(QString()));
    const QString status = valueOf(record[Status]).toString().value_or(kOnlineStatus);

    // The pomo's own reading, when there is one, says the person is online.
    PresenceState state;
    if (const AnyCodable &pomo = valueOf(record[Pomo]); pomo.isObject()) {
        state = parsePomo(pomo, status);
    } else {
        state.status = status;
        state.isOnline = valueOf(record[Online]).toBool().value_or(true);
    }
    state.awaySince = parseISO8601(valueOf(record[AwaySince]));
    state.breakEndsAt = parseISO8601(valueOf(record[BreakEndsAt]));
    state.podMembers = parsePodMembers(valueOf(record[PodMembers]));
    state.podHostId = parseID(valueOf(record[PodHostId]));

    return PresenceEntry{valueOf(record[PhxRef]).toString(), User{userId, std::move(*name), std::move(state)},
                         privacy};
}

PresenceState PresenceParser::parsePomo(const AnyCodable &pomo, const QString &status)
{
    const auto fields = pick(pomo, kPomoKeys);
    PresenceState state;
    state.status = status;
    state.isOnline = true;
    state.pomoStartedAt = parseISO8601(valueOf(fields[StartedAt]));
    state.pomoEndsAt = parseISO8601(valueOf(fields[EndsAt]));
    state.taskLabel = valueOf(fields[TaskLabel]).toString();
    state.pomoId = parseID(valueOf(fields[Id]));
    state.masterPomoId = parseID(valueOf(fields[MasterPomoId]));
    state.masterUserId = parseID(valueOf(fields[MasterUserId]));
    state.masterName = valueOf(fields[MasterName]).toString();
    return state;
}

std::optional<QString> PresenceParser::parsePodHostId(const AnyCodable &reply)
{
    return parseID(reply[kPodHostId]);
}

QList<PodMember> PresenceParser::parsePodMembers(const AnyCodable &value)
{
    QList<PodMember> members;
    const AnyCodable::Array *elements = objectList(value);
    if (!elements)
        return members;
    members.reserve(qsizetype(elements->size()));
    for (const AnyCodable &element : *elements) {
        const auto member = pick(element, kPodMemberKeys);
        std::optional<QString> userId = parseID(valueOf(member[UserId]));
        if (!userId)
            continue;
        const std::optional<QString> ready = valueOf(member[Ready]).toString();
        members.append(PodMember{std::move(*userId), ready ? PodReadiness::fromRaw(*ready) : std::nullopt});
    }
    return members;
}

std::optional<QString> PresenceParser::parseID(const AnyCodable &value)
{
    if (const std::optional<qint64> number = value.toInt64())
        return QString::number(*number);
    return value.toString();
}

std::optional<QDateTime> PresenceParser::parseISO8601(const AnyCodable &value)
{
    if (!value.isString())
        return std::nullopt;
    return InternetDateTime::parse(*value.toString());
}

QString PresenceParser::fallbackName(const QString &email)
{
    for (const QStringView piece : QStringView(email).tokenize(u'@', Qt::SkipEmptyParts))
        return piece.toString();
    return email;
}

const AnyCodable::Array *PresenceParser::objectList(const AnyCodable &value)
{
    const AnyCodable::Array *elements = value.asArray();
    if (!elements)
        return nullptr;
    for (const AnyCodable &element : *elements) {
        if (!element.isObject())
            return nullptr;
    }
    return elements;
}

std::optional<PresencePrivacy> PresenceParser::parsePrivacy(const AnyCodable &payload)
{
    const std::optional<bool> appearOffline = payload[QStringLiteral("appear_offline")].toBool();
    if (!payload.isObject() || !appearOffline)
        return std::nullopt;

    PresencePrivacy privacy;
    privacy.appearOffline = *appearOffline;
    if (const AnyCodable::Array *hiddenFrom = payload[QStringLiteral("hidden_from")].asArray()) {
        for (const AnyCodable &element : *hiddenFrom) {
            if (const std::optional<qint64> number = element.toInt64())
                privacy.hiddenFrom.insert(QString::number(*number));
            else if (const std::optional<QString> text = element.toString())
                privacy.hiddenFrom.insert(*text);
        }
    }
    return privacy;
}
