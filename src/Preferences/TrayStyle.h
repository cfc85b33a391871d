/*
 * Wraps a two-value enum so that it converts to and from the text kept in the settings. rawValue()
 * gives the stored text, displayName() a capitalised label, and fromRaw() finds the value by
 * comparing raw texts over allCases(), so a new value has to be added to that list as well as to
 * both switches.
 */
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <optional>

// How the status item shows a running session. Stored as its raw value.
class TrayStyle {
    Q_GADGET
public:
    enum Value { Countdown, Ring };
    Q_ENUM(Value)

    constexpr TrayStyle(Value value = Countdown)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    QString rawValue() const
    {
        switch (m_value) {
        case Countdown:
            return QStringLiteral("countdown");
        case Ring:
            return QStringLiteral("ring");
        }
        return {};
    }

    QString displayName() const
    {
        switch (m_value) {
        case Countdown:
            return QStringLiteral("Countdown");
        case Ring:
            return QStringLiteral("Ring");
        }
        return {};
    }

    // Exactly the raw values, case-sensitive.
    static std::optional<TrayStyle> fromRaw(const QString &raw)
    {
        // Unknown text gives nothing rather than Countdown, which leaves the choice of a fallback
        // to the caller.
        for (TrayStyle style : allCases()) {
            if (style.rawValue() == raw)
                return style;
        }
        return std::nullopt;
    }

    static QList<TrayStyle> allCases() { return {Countdown, Ring}; }

    friend size_t qHash(TrayStyle style, size_t seed = 0) noexcept { return ::qHash(int(style.m_value), seed); }

private:
    Value m_value;
};
