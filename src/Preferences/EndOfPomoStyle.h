#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <optional>

// What happens when a focus session ends. Stored as its raw value.
class EndOfPomoStyle {
    Q_GADGET
public:
    enum Value { Gentle, Interrupting };
    Q_ENUM(Value)

    constexpr EndOfPomoStyle(Value value = Interrupting)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    QString rawValue() const
    {
        switch (m_value) {
        case Gentle:
            return QStringLiteral("gentle");
        case Interrupting:
            return QStringLiteral("interrupting");
        }
        return {};
    }

    QString displayName() const
    {
        switch (m_value) {
        case Gentle:
            return QStringLiteral("Gentle");
        case Interrupting:
            return QStringLiteral("Interrupting");
        }
        return {};
    }

    // Shown in small type under the choice.
    static QString caption()
    {
        return QStringLiteral(
            "Interrupting shows a window over everything when a session ends, until you answer or dismiss it.");
    }

    // Exactly the raw values, case-sensitive.
    static std::optional<EndOfPomoStyle> fromRaw(const QString &raw)
    {
        for (EndOfPomoStyle style : allCases()) {
            if (style.rawValue() == raw)
                return style;
        }
        return std::nullopt;
    }

    static QList<EndOfPomoStyle> allCases() { return {Gentle, Interrupting}; }

    friend size_t qHash(EndOfPomoStyle style, size_t seed = 0) noexcept { return ::qHash(int(style.m_value), seed); }

private:
    Value m_value;
};
