/*
 * Turns a change to be synced into JSON and back. The kind's name is the single key of the outer
 * object and the fields sit one level down under "_0", as in {"sessionCompleted":{"_0":{...}}}.
 * Writing and reading share one table of kind names, and the encode and decode functions for a
 * payload must agree on keys and types. Reading is all or nothing: one missing or mistyped field
 * makes the whole change come back empty, not half filled.
 */
#include "Statistics/SyncableChange.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

const QString kPayloadKey = QStringLiteral("_0");

struct KindName {
    SyncableChange::Kind kind;
    QLatin1String name;
};

// Both toJson() and fromJson() search this table, so a kind without a row is written as an empty
// object and is not recognised when read.
constexpr KindName kKindNames[] = {
    {SyncableChange::Kind::SessionCompleted, QLatin1String("sessionCompleted")},
    {SyncableChange::Kind::SessionInterrupted, QLatin1String("sessionInterrupted")},
    {SyncableChange::Kind::PreferencesUpdated, QLatin1String("preferencesUpdated")},
};

// Moves the time to UTC first, so 10:30 at two hours ahead of UTC is written as 08:30:00.000Z. An
// invalid date gives an empty string, which readDate() refuses.
QJsonValue encodeDate(const QDateTime &date)
{
    return date.toUTC().toString(Qt::ISODateWithMs);
}

// Each reader answers nothing for a missing key or a value of another type.
std::optional<double> readDouble(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

// JSON numbers are read as doubles here. 4.0 becomes 4, while 4.5 and 3000000000 are refused; the
// range test must come before the cast, because converting a double that does not fit an int is
// undefined.
std::optional<int> readInt(const QJsonObject &json, const QString &key)
{
    const std::optional<double> number = readDouble(json, key);
    if (!number || std::trunc(*number) != *number || *number < std::numeric_limits<int>::min()
        || *number > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*number);
}

std::optional<bool> readBool(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<QDateTime> readDate(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (!value.isString())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

std::optional<QUuid> readUuid(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (!value.isString())
        return std::nullopt;
    // fromString() answers the null id for malformed text, so one test refuses both bad text and a
    // null id written out.
    const QUuid id = QUuid::fromString(value.toString());
    if (id.isNull())
        return std::nullopt;
    return id;
}

} // namespace

SyncableChange SyncableChange::sessionCompleted(const SyncableSession &session)
{
    return {Kind::SessionCompleted, session};
}

SyncableChange SyncableChange::sessionInterrupted(const SyncableSession &session)
{
    return {Kind::SessionInterrupted, session};
}

SyncableChange SyncableChange::preferencesUpdated(const SyncedPreferences &preferences)
{
    return {Kind::PreferencesUpdated, preferences};
}

std::optional<SyncableSession> SyncableChange::session() const
{
    if (const auto *session = std::get_if<SyncableSession>(&m_payload))
        return *session;
    return std::nullopt;
}

std::optional<SyncedPreferences> SyncableChange::preferences() const
{
    if (const auto *preferences = std::get_if<SyncedPreferences>(&m_payload))
        return *preferences;
    return std::nullopt;
}

QJsonObject SyncableChange::toJson() const
{
    // The visitor picks the encode() overload by the type the payload holds, not by m_kind.
    const QJsonObject payload = std::visit([](const auto &value) { return encode(value); }, m_payload);
    for (const KindName &entry : kKindNames) {
        if (entry.kind == m_kind)
            return {{entry.name, QJsonObject{{kPayloadKey, payload}}}};
    }
    return {};
}

std::optional<SyncableChange> SyncableChange::fromJson(const QJsonObject &json)
{
    // Exactly one key is allowed, since the key is the kind; an empty object and one with two
    // kinds are both refused before begin() is used.
    if (json.size() != 1)
        return std::nullopt;
    const QString name = json.begin().key();
    const QJsonValue wrapper = json.begin().value();
    if (!wrapper.isObject() || !wrapper.toObject().value(kPayloadKey).isObject())
        return std::nullopt;
    const QJsonObject payload = wrapper.toObject().value(kPayloadKey).toObject();
    for (const KindName &entry : kKindNames) {
        if (entry.name != name)
            continue;
        // The kind decides which decoder runs, so session fields under the preferences name are
        // refused instead of being paired with the wrong payload type.
        if (entry.kind == Kind::PreferencesUpdated) {
            if (const std::optional<SyncedPreferences> preferences = decodePreferences(payload))
                return preferencesUpdated(*preferences);
            return std::nullopt;
        }
        // Both session kinds carry the same payload, so one branch serves them and the kind is
        // taken from the matched row.
        if (const std::optional<SyncableSession> session = decodeSession(payload))
            return SyncableChange(entry.kind, *session);
        return std::nullopt;
    }
    return std::nullopt;
}

QJsonObject SyncableChange::encode(const SyncableSession &session)
{
    return {
        {QStringLiteral("id"), session.id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("duration"), session.duration},
        {QStringLiteral("completedAt"), encodeDate(session.completedAt)},
        {QStringLiteral("interrupted"), session.interrupted},
        {QStringLiteral("createdAt"), encodeDate(session.createdAt)},
        {QStringLiteral("updatedAt"), encodeDate(session.updatedAt)},
    };
}

std::optional<SyncableSession> SyncableChange::decodeSession(const QJsonObject &json)
{
    const auto id = readUuid(json, QStringLiteral("id"));
    const auto duration = readDouble(json, QStringLiteral("duration"));
    const auto completedAt = readDate(json, QStringLiteral("completedAt"));
    const auto interrupted = readBool(json, QStringLiteral("interrupted"));
    const auto createdAt = readDate(json, QStringLiteral("createdAt"));
    const auto updatedAt = readDate(json, QStringLiteral("updatedAt"));
    // All six fields are required, and other keys are ignored. The test is on presence, so a
    // duration of 0 or an interrupted value of false still passes.
    if (!id || !duration || !completedAt || !interrupted || !createdAt || !updatedAt)
        return std::nullopt;
    // The values go in by position: createdAt and updatedAt have the same type, so swapping them
    // in the struct would still compile and mix them up.
    return SyncableSession{*id, *duration, *completedAt, *interrupted, *createdAt, *updatedAt};
}

QJsonObject SyncableChange::encode(const SyncedPreferences &preferences)
{
    return {
        {QStringLiteral("pomoDuration"), preferences.pomoDuration},
        {QStringLiteral("shortBreakDuration"), preferences.shortBreakDuration},
        {QStringLiteral("longBreakDuration"), preferences.longBreakDuration},
        {QStringLiteral("pomosBeforeLongBreak"), preferences.pomosBeforeLongBreak},
        {QStringLiteral("autoStartBreaks"), preferences.autoStartBreaks},
        {QStringLiteral("autoStartNextPomo"), preferences.autoStartNextPomo},
        {QStringLiteral("updatedAt"), encodeDate(preferences.updatedAt)},
    };
}

std::optional<SyncedPreferences> SyncableChange::decodePreferences(const QJsonObject &json)
{
    const auto pomo = readDouble(json, QStringLiteral("pomoDuration"));
    const auto shortBreak = readDouble(json, QStringLiteral("shortBreakDuration"));
    const auto longBreak = readDouble(json, QStringLiteral("longBreakDuration"));
    const auto pomosBeforeLongBreak = readInt(json, QStringLiteral("pomosBeforeLongBreak"));
    const auto autoStartBreaks = readBool(json, QStringLiteral("autoStartBreaks"));
    const auto autoStartNextPomo = readBool(json, QStringLiteral("autoStartNextPomo"));
    const auto updatedAt = readDate(json, QStringLiteral("updatedAt"));
    if (!pomo || !shortBreak || !longBreak || !pomosBeforeLongBreak || !autoStartBreaks || !autoStartNextPomo
        || !updatedAt)
        return std::nullopt;
    // Also by position, with three doubles and then two bools side by side; reordering fields of
    // one type in the struct would silently swap settings.
    return SyncedPreferences{
        *pomo, *shortBreak, *longBreak, *pomosBeforeLongBreak, *autoStartBreaks, *autoStartNextPomo, *updatedAt};
}
