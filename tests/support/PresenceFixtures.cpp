/*
 * Builds presence JSON and whole channel frames from small pieces, and turns users, states and
 * entries into one-line text for failure messages. The builders fill a map of keys and convert to
 * AnyCodable, so the pieces nest: a pomo in a record, records in a user, users in a presence map,
 * maps in a frame. lobbyUser derives a whole person from an index by remainders, with times
 * counted from one fixed instant, so a lobby comes out the same on every run.
 */
#include "support/PresenceFixtures.h"

#include "Networking/Wire/InternetDateTime.h"

#include <QTest>

namespace PresenceFixtures {

QDateTime at(double minutes)
{
    static const QDateTime base = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    // Fractions work, as do negative minutes: at(0.5) adds 30'000 ms and gives 10:00:30. The cast
    // drops anything below a millisecond.
    return base.addMSecs(qint64(minutes * 60'000));
}

QString iso(const QDateTime &instant)
{
    return InternetDateTime::format(instant);
}

QString iso(double minutes)
{
    return iso(at(minutes));
}

PomoJson &PomoJson::master(AnyCodable pomoId, AnyCodable userId, const QString &name)
{
    set(QStringLiteral("master_pomo_id"), std::move(pomoId));
    set(QStringLiteral("master_user_id"), std::move(userId));
    return set(QStringLiteral("master_name"), name);
}

PomoJson &PomoJson::set(const QString &key, AnyCodable value)
{
    // A later call for the same key wins, so a test can take a finished object and overwrite one
    // field.
    m_fields.insert_or_assign(key, std::move(value));
    return *this;
}

PomoJson &PomoJson::remove(const QString &key)
{
    m_fields.erase(key);
    return *this;
}

PomoJson pomo(AnyCodable id)
{
    PomoJson result;
    // A null id leaves the key out. To send an explicit JSON null, call set("id", ...) on the
    // result.
    if (!id.isNull())
        result.id(std::move(id));
    return result;
}

MetaJson &MetaJson::set(const QString &key, AnyCodable value)
{
    m_fields.insert_or_assign(key, std::move(value));
    return *this;
}

MetaJson &MetaJson::remove(const QString &key)
{
    m_fields.erase(key);
    return *this;
}

MetaJson meta(const QString &phxRef)
{
    MetaJson result;
    if (!phxRef.isEmpty())
        result.ref(phxRef);
    return result;
}

AnyCodable podMember(AnyCodable userId, AnyCodable ready)
{
    Object member{{QStringLiteral("user_id"), std::move(userId)}};
    if (!ready.isNull())
        member.emplace(QStringLiteral("ready"), std::move(ready));
    return member;
}

AnyCodable privacy(bool appearOffline, Array hiddenFrom)
{
    return Object{{QStringLiteral("appear_offline"), appearOffline},
                  {QStringLiteral("hidden_from"), std::move(hiddenFrom)}};
}

AnyCodable user(Array metas, AnyCodable privacyObject)
{
    Object result{{QStringLiteral("metas"), std::move(metas)}};
    if (!privacyObject.isNull())
        result.emplace(QStringLiteral("privacy"), std::move(privacyObject));
    return result;
}

Object presenceMap(std::initializer_list<std::pair<QString, AnyCodable>> users)
{
    Object result;
    // When an id is listed twice, the last entry wins.
    for (const auto &[id, value] : users)
        result.insert_or_assign(id, value);
    return result;
}

Object diff(Object joins, Object leaves)
{
    return Object{{QStringLiteral("joins"), std::move(joins)}, {QStringLiteral("leaves"), std::move(leaves)}};
}

PhoenixMessage presenceStateFrame(Object payload, const QString &joinRef)
{
    return PhoenixMessage(joinRef, std::nullopt, QStringLiteral("lobby:general"), QStringLiteral("presence_state"),
                          std::move(payload));
}

PhoenixMessage presenceDiffFrame(Object joins, Object leaves, const QString &joinRef)
{
    return PhoenixMessage(joinRef, std::nullopt, QStringLiteral("lobby:general"), QStringLiteral("presence_diff"),
                          diff(std::move(joins), std::move(leaves)));
}

QString lobbyUserId(int index)
{
    // lobbyUser repeats this sum for its own and its neighbours' ids, so the two must change
    // together.
    return QString::number(1'000'000 + index);
}

AnyCodable lobbyUser(int index, int variant)
{
    const qint64 id = 1'000'000 + index;
    // Index 7 focuses and follows user 6; index 21 is on a break, so its follower flag has no
    // effect. Index 0 never focuses, which keeps the index - 1 below from going negative.
    const bool focusing = index % 3 != 0;
    const bool follower = index % 7 == 0;
    const bool away = index % 11 == 0;

    // Index 7 with variant 1 gets the ref "F7v1". In the status, away wins over focusing: index 22
    // is "away" yet still carries a running pomo.
    MetaJson record = meta(QStringLiteral("F%1v%2").arg(index).arg(variant));
    record.name(QStringLiteral("User %1").arg(index))
        .email(QStringLiteral("user%1@example.com").arg(index))
        .status(away           ? QStringLiteral("away")
                    : focusing ? QStringLiteral("focusing")
                               : QStringLiteral("online"))
        .online(true);
    if (focusing) {
        PomoJson running = pomo(400'000 + index);
        // The remainder keeps starts within one hour: index 61 runs from 10:01 to 10:26.
        running.startedAt(at(index % 60))
            .endsAt(at(index % 60 + 25))
            .taskLabel(QStringLiteral("Task %1.%2: write the quarterly report").arg(index).arg(variant));
        if (follower)
            running.master(400'000 + index - 1, QString::number(id - 1), QStringLiteral("User %1").arg(index - 1));
        record.pomo(running);
    } else {
        record.breakEndsAt(at(index % 60 + 5));
    }
    if (away)
        record.awaySince(at(index % 60));
    if (index % 4 == 0) {
        // Ids come both as numbers and as strings, so a reader of this record meets both kinds:
        // index 4 has members 1000005 and "1000006".
        record.podMembers({podMember(id + 1, QStringLiteral("ready")),
                           podMember(QString::number(id + 2), QStringLiteral("sit_out"))});
        record.podHostId(id);
    }
    // The null AnyCodable makes user() leave "privacy" out altogether.
    return user({record}, index % 5 == 0 ? privacy(false, {id + 3, QString::number(id + 4)}) : AnyCodable());
}

Object lobby(int users)
{
    Object result;
    for (int i = 0; i < users; ++i)
        result.emplace(lobbyUserId(i), lobbyUser(i));
    return result;
}

} // namespace PresenceFixtures

namespace {

QString text(const std::optional<QString> &value)
{
    // The quotes tell an empty string from a missing one, which prints as a bare dash.
    return value ? QStringLiteral("\"%1\"").arg(*value) : QStringLiteral("-");
}

QString text(const std::optional<QDateTime> &value)
{
    return value ? InternetDateTime::format(*value) : QStringLiteral("-");
}

QString describe(const PresenceState &state)
{
    QStringList pod;
    for (const PodMember &member : state.podMembers)
        pod.append(member.userId + QLatin1Char(':') + (member.ready ? member.ready->rawValue() : QStringLiteral("-")));
    // The first arg() call fills %1 to %9 and the second takes the numbers still left, %10 to %13,
    // so the values must stay in this order.
    return QStringLiteral("{status \"%1\" online %2 pomo %3 %4..%5 label %6 master %7/%8/%9 away %10 break %11 pod "
                          "[%12] host %13}")
        .arg(state.status, state.isOnline ? QStringLiteral("yes") : QStringLiteral("no"), text(state.pomoId),
             text(state.pomoStartedAt), text(state.pomoEndsAt), text(state.taskLabel), text(state.masterPomoId),
             text(state.masterUserId), text(state.masterName))
        .arg(text(state.awaySince), text(state.breakEndsAt), pod.join(QLatin1Char(' ')), text(state.podHostId));
}

QString describe(const User &user)
{
    return QStringLiteral("User(%1, \"%2\", %3)").arg(user.id, user.name, describe(user.presence));
}

} // namespace

char *toString(const User &user)
{
    // QTest releases the text with delete[], hence qstrdup, which also copies it before the
    // temporary byte array goes away.
    return qstrdup(describe(user).toUtf8().constData());
}

char *toString(const PresenceState &state)
{
    return qstrdup(describe(state).toUtf8().constData());
}

char *toString(const PresenceEntry &entry)
{
    const QString privacy = entry.privacy
        ? QStringLiteral("privacy(%1, %2 hidden)")
              .arg(entry.privacy->appearOffline ? QStringLiteral("offline") : QStringLiteral("visible"))
              .arg(entry.privacy->hiddenFrom.size())
        : QStringLiteral("no privacy");
    // One arg() call fills all three places, so a percent sign inside a user's name is not taken
    // for a placeholder here.
    return qstrdup(QStringLiteral("Entry(ref %1, %2, %3)")
                       .arg(text(entry.ref), describe(entry.user), privacy)
                       .toUtf8()
                       .constData());
}
