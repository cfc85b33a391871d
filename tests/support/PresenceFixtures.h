#pragma once

#include "Networking/Wire/AnyCodable.h"
#include "Networking/Channel/PhoenixMessage.h"
#include "Networking/Presence/PresenceEntry.h"
#include "Models/User.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <utility>

// Presence JSON as the service sends it on "lobby:general", built up in tests:
//
//   using namespace PresenceFixtures;
//   const AnyCodable::Object state = presenceMap({
//       {"42", user({meta("ref-1").name("Ada").pomo(pomo(900).endsAt(at(25)))})},
//   });
//
// Every builder converts to AnyCodable; set() puts any value (of any JSON kind) under
// any key, for payloads that are wrong on purpose.
namespace PresenceFixtures {

using Array = AnyCodable::Array;
using Object = AnyCodable::Object;

// A fixed instant (2024-05-01T10:00:00Z) plus minutes, and its wire text.
QDateTime at(double minutes);
QString iso(const QDateTime &instant);
QString iso(double minutes);

// A pomo object ("pomo" of a record, "own_pomo").
class PomoJson {
public:
    PomoJson &id(AnyCodable value) { return set(QStringLiteral("id"), std::move(value)); }
    PomoJson &startedAt(const QDateTime &instant) { return set(QStringLiteral("started_at"), iso(instant)); }
    PomoJson &endsAt(const QDateTime &instant) { return set(QStringLiteral("ends_at"), iso(instant)); }
    PomoJson &taskLabel(const QString &text) { return set(QStringLiteral("task_label"), text); }
    // Following someone else's session.
    PomoJson &master(AnyCodable pomoId, AnyCodable userId, const QString &name);
    PomoJson &set(const QString &key, AnyCodable value);
    PomoJson &remove(const QString &key);
    operator AnyCodable() const { return m_fields; }
    const Object &fields() const { return m_fields; }

private:
    Object m_fields;
};
PomoJson pomo(AnyCodable id = {});

// One presence record (an element of "metas").
class MetaJson {
public:
    MetaJson &ref(const QString &phxRef) { return set(QStringLiteral("phx_ref"), phxRef); }
    MetaJson &name(const QString &text) { return set(QStringLiteral("name"), text); }
    MetaJson &email(const QString &text) { return set(QStringLiteral("email"), text); }
    MetaJson &status(const QString &word) { return set(QStringLiteral("status"), word); }
    MetaJson &online(bool value) { return set(QStringLiteral("online"), value); }
    MetaJson &pomo(AnyCodable value) { return set(QStringLiteral("pomo"), std::move(value)); }
    MetaJson &awaySince(const QDateTime &instant) { return set(QStringLiteral("away_since"), iso(instant)); }
    MetaJson &breakEndsAt(const QDateTime &instant) { return set(QStringLiteral("break_ends_at"), iso(instant)); }
    MetaJson &podMembers(Array members) { return set(QStringLiteral("pod_members"), std::move(members)); }
    MetaJson &podHostId(AnyCodable id) { return set(QStringLiteral("pod_host_id"), std::move(id)); }
    MetaJson &set(const QString &key, AnyCodable value);
    MetaJson &remove(const QString &key);
    operator AnyCodable() const { return m_fields; }
    const Object &fields() const { return m_fields; }

private:
    Object m_fields;
};
// A record with its phx_ref (none when empty).
MetaJson meta(const QString &phxRef = {});

// A pod member object; `ready` null leaves the answer out.
AnyCodable podMember(AnyCodable userId, AnyCodable ready = {});
// A privacy object.
AnyCodable privacy(bool appearOffline, Array hiddenFrom = {});
// A user object of a presence map: its records, and privacy when given.
AnyCodable user(Array metas, AnyCodable privacyObject = {});
// A presence map: user id -> user object (or anything, for broken payloads).
Object presenceMap(std::initializer_list<std::pair<QString, AnyCodable>> users);
// A "presence_diff" payload.
Object diff(Object joins, Object leaves);

// Whole frames as the socket receives them.
PhoenixMessage presenceStateFrame(Object payload, const QString &joinRef = QStringLiteral("1"));
PhoenixMessage presenceDiffFrame(Object joins, Object leaves, const QString &joinRef = QStringLiteral("1"));

// A realistic lobby: user `index` has id 1000000 + index and one record, most people
// focusing (some following another person's session), some on a break or away, some in
// pods, some with privacy. `variant` changes the record's task label and ref, so a
// diff can re-join the same person with new content.
QString lobbyUserId(int index);
AnyCodable lobbyUser(int index, int variant = 0);
Object lobby(int users);

// The ids of a list of users, in order, for readable comparisons.
template <typename Users>
QStringList idsOf(const Users &users)
{
    QStringList ids;
    for (const User &each : users)
        ids.append(each.id);
    return ids;
}

} // namespace PresenceFixtures

// QCOMPARE prints these on failure.
char *toString(const User &user);
char *toString(const PresenceState &state);
char *toString(const PresenceEntry &entry);
