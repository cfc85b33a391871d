#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

#include <optional>

// A pod member's answer to the ready check. Travels as its raw value.
class PodReadiness {
    Q_GADGET
public:
    enum Value { Ready, SitOut };
    Q_ENUM(Value)

    constexpr PodReadiness(Value value)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    QString rawValue() const
    {
        switch (m_value) {
        case Ready:
            return QStringLiteral("ready");
        case SitOut:
            return QStringLiteral("sit_out");
        }
        return {};
    }

    // Exactly the raw values, case-sensitive: "Ready" or "sit out" give nothing.
    static std::optional<PodReadiness> fromRaw(QStringView raw)
    {
        if (raw == u"ready")
            return PodReadiness(Ready);
        if (raw == u"sit_out")
            return PodReadiness(SitOut);
        return std::nullopt;
    }

    friend size_t qHash(PodReadiness readiness, size_t seed = 0) noexcept
    {
        return ::qHash(readiness.rawValue(), seed);
    }

private:
    Value m_value;
};
