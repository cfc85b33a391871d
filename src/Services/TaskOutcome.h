#pragma once

#include <QObject>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

// The user's answer to "did you get it done?" at the end of a session. Travels (to the
// service and in the outbox's stored events) as its raw value.
class TaskOutcome {
    Q_GADGET
public:
    enum Value { Achieved, Missed };
    Q_ENUM(Value)

    constexpr TaskOutcome(Value value)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    QString rawValue() const
    {
        switch (m_value) {
        case Achieved:
            return QStringLiteral("achieved");
        case Missed:
            return QStringLiteral("missed");
        }
        return {};
    }

    // Exactly the raw values, case-sensitive.
    static std::optional<TaskOutcome> fromRaw(QStringView raw)
    {
        if (raw == u"achieved")
            return TaskOutcome(Achieved);
        if (raw == u"missed")
            return TaskOutcome(Missed);
        return std::nullopt;
    }

    friend size_t qHash(TaskOutcome outcome, size_t seed = 0) noexcept { return ::qHash(int(outcome.m_value), seed); }

private:
    Value m_value;
};
