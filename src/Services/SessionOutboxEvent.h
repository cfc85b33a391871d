#pragma once

#include "Networking/Wire/AnyCodable.h"
#include "Services/SessionOutboxEnd.h"
#include "Services/SessionOutboxOutcome.h"
#include "Services/SessionOutboxStart.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <variant>

// One event of the session outbox: a start, an end or a task outcome. Equal when the
// case and its value are equal.
class SessionOutboxEvent {
public:
    SessionOutboxEvent(SessionOutboxStart start)
        : m_value(std::move(start))
    {
    }
    SessionOutboxEvent(SessionOutboxEnd end)
        : m_value(std::move(end))
    {
    }
    SessionOutboxEvent(SessionOutboxOutcome outcome)
        : m_value(std::move(outcome))
    {
    }

    const SessionOutboxStart *start() const { return std::get_if<SessionOutboxStart>(&m_value); }
    const SessionOutboxEnd *end() const { return std::get_if<SessionOutboxEnd>(&m_value); }
    const SessionOutboxOutcome *outcome() const { return std::get_if<SessionOutboxOutcome>(&m_value); }

    // The event on the wire: "start_pomo", "end_pomo" or "set_task_outcome".
    QString name() const;

    // Events that share a key leave the queue together when it overflows: a local pomo's
    // start, its end and every answer about it; an answer about a service pomo has a key
    // of its own (its answer id).
    QUuid evictionKey() const;

    // The push's payload: ids as lower-case UUID text, times as timestamp(); absent
    // optional values are left out, never sent as null.
    AnyCodable::Object payload() const;

    // Payload times: UTC with milliseconds, "2025-03-07T09:05:02.125Z".
    static QString timestamp(const QDateTime &instant);

    friend bool operator==(const SessionOutboxEvent &, const SessionOutboxEvent &) = default;

private:
    std::variant<SessionOutboxStart, SessionOutboxEnd, SessionOutboxOutcome> m_value;
};
