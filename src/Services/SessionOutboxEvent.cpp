/*
 * Turns a queued event into what the service receives: an event name and a JSON payload object.
 * Each method visits the variant with one lambda per alternative, so a new kind of event does not
 * compile here until every visit handles it. The keys, id spelling and time format are separate
 * from those StoredOutbox writes to storage, so a change to one form leaves the other as it was.
 */
#include "Services/SessionOutboxEvent.h"

#include "Networking/Wire/InternetDateTime.h"

namespace {

// Inherits the call operator of each lambda, so overload resolution picks the one that takes the
// held alternative.
template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

QString wireUuid(const QUuid &uuid)
{
    // QUuid writes lower-case hexadecimal digits.
    return uuid.toString(QUuid::WithoutBraces);
}

} // namespace

QString SessionOutboxEvent::name() const
{
    return std::visit(Overloaded{
                          [](const SessionOutboxStart &) { return QStringLiteral("start_pomo"); },
                          [](const SessionOutboxEnd &) { return QStringLiteral("end_pomo"); },
                          [](const SessionOutboxOutcome &) { return QStringLiteral("set_task_outcome"); },
                      },
                      m_value);
}

QUuid SessionOutboxEvent::evictionKey() const
{
    // An end keeps its local id as key even when payload() would send it by the service's id
    // alone.
    return std::visit(
        Overloaded{
            [](const SessionOutboxStart &start) { return start.clientID; },
            [](const SessionOutboxEnd &end) { return end.clientID; },
            [](const SessionOutboxOutcome &outcome) { return outcome.pomo.clientID().value_or(outcome.answerID); },
        },
        m_value);
}

AnyCodable::Object SessionOutboxEvent::payload() const
{
    return std::visit(
        Overloaded{
            [](const SessionOutboxStart &start) {
                AnyCodable::Object payload{
                    {QStringLiteral("client_id"), wireUuid(start.clientID)},
                    {QStringLiteral("duration_seconds"), start.durationSeconds},
                    {QStringLiteral("started_at"), timestamp(start.startedAt)},
                };
                if (start.taskLabel)
                    payload.emplace(QStringLiteral("task_label"), *start.taskLabel);
                return payload;
            },
            [](const SessionOutboxEnd &end) {
                // In this form neither the end time nor whether the pomo was completed is sent.
                if (end.pomoID)
                    return AnyCodable::Object{{QStringLiteral("pomo_id"), *end.pomoID}};
                return AnyCodable::Object{
                    {QStringLiteral("client_id"), wireUuid(end.clientID)},
                    {QStringLiteral("ended_at"), timestamp(end.endedAt)},
                    {QStringLiteral("outcome"),
                     end.completed ? QStringLiteral("completed") : QStringLiteral("ended_early")},
                };
            },
            [](const SessionOutboxOutcome &outcome) {
                AnyCodable::Object payload{{QStringLiteral("task_outcome"), outcome.taskOutcome.rawValue()}};
                // The reference holds exactly one of the two ids, so clientID() has a value
                // whenever serverID() has none. The answer's endsAt and heldUntil stay local.
                if (const auto serverID = outcome.pomo.serverID())
                    payload.emplace(QStringLiteral("pomo_id"), *serverID);
                else
                    payload.emplace(QStringLiteral("client_id"), wireUuid(*outcome.pomo.clientID()));
                return payload;
            },
        },
        m_value);
}

QString SessionOutboxEvent::timestamp(const QDateTime &instant)
{
    return InternetDateTime::format(instant);
}
