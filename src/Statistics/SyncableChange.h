#pragma once

#include "Statistics/SyncableSession.h"
#include "Statistics/SyncedPreferences.h"

#include <QJsonObject>

#include <optional>
#include <variant>

// One change to hand to another device: a session that completed or was interrupted, or
// new timer settings.
//
// Its JSON form is one key named after the kind ("sessionCompleted", "sessionInterrupted",
// "preferencesUpdated") holding {"_0": payload}; a payload's keys are its field names.
// Dates are ISO 8601 in UTC with milliseconds, ids are UUIDs without braces. Decoding
// ignores unknown payload keys but refuses a missing field, a value of the wrong type,
// an unknown kind and more than one kind.
class SyncableChange {
public:
    enum class Kind { SessionCompleted, SessionInterrupted, PreferencesUpdated };

    static SyncableChange sessionCompleted(const SyncableSession &session);
    static SyncableChange sessionInterrupted(const SyncableSession &session);
    static SyncableChange preferencesUpdated(const SyncedPreferences &preferences);

    Kind kind() const { return m_kind; }
    // The session of the two session kinds; nothing for the other.
    std::optional<SyncableSession> session() const;
    std::optional<SyncedPreferences> preferences() const;

    QJsonObject toJson() const;
    static std::optional<SyncableChange> fromJson(const QJsonObject &json);

    static QJsonObject encode(const SyncableSession &session);
    static std::optional<SyncableSession> decodeSession(const QJsonObject &json);
    static QJsonObject encode(const SyncedPreferences &preferences);
    static std::optional<SyncedPreferences> decodePreferences(const QJsonObject &json);

    bool operator==(const SyncableChange &) const = default;

private:
    SyncableChange(Kind kind, std::variant<SyncableSession, SyncedPreferences> payload)
        : m_kind(kind)
        , m_payload(std::move(payload))
    {
    }

    Kind m_kind;
    std::variant<SyncableSession, SyncedPreferences> m_payload;
};
