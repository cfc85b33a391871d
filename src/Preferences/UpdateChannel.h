/*
 * Wraps a three-value enum so that it converts to and from the text kept in the settings, and maps
 * it to the feed channels it opens. fromRaw() searches allCases() by rawValue(), so a value
 * missing from that list could be stored but not read back.
 */
#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <optional>

// The release channel the user follows. Stored as its raw value.
class UpdateChannel {
    Q_GADGET
public:
    enum Value { Stable, Beta, Alpha };
    Q_ENUM(Value)

    constexpr UpdateChannel(Value value = Stable)
        : m_value(value)
    {
    }
    // Lets a channel be used in a switch or compared with == as its plain enum value; qHash()
    // hashes that same value, so equal channels hash alike.
    constexpr operator Value() const { return m_value; }

    QString rawValue() const
    {
        switch (m_value) {
        case Stable:
            return QStringLiteral("stable");
        case Beta:
            return QStringLiteral("beta");
        case Alpha:
            return QStringLiteral("alpha");
        }
        return {};
    }

    QString displayName() const
    {
        switch (m_value) {
        case Stable:
            return QStringLiteral("Stable");
        case Beta:
            return QStringLiteral("Beta");
        case Alpha:
            return QStringLiteral("Alpha");
        }
        return {};
    }

    // Exactly the raw values, case-sensitive: "Beta" or " beta" give nothing.
    static std::optional<UpdateChannel> fromRaw(const QString &raw)
    {
        for (UpdateChannel channel : allCases()) {
            if (channel.rawValue() == raw)
                return channel;
        }
        return std::nullopt;
    }

    // The feed channels a user on `channel` is offered beside the default one.
    static QSet<QString> allowedChannels(UpdateChannel channel)
    {
        // The sets widen from step to step: Stable adds nothing, Beta adds "beta", and Alpha adds
        // both "alpha" and "beta", so an Alpha user is offered beta releases too.
        switch (channel.m_value) {
        case Stable:
            return {};
        case Beta:
            return {QStringLiteral("beta")};
        case Alpha:
            return {QStringLiteral("alpha"), QStringLiteral("beta")};
        }
        return {};
    }

    static QList<UpdateChannel> allCases() { return {Stable, Beta, Alpha}; }

    friend size_t qHash(UpdateChannel channel, size_t seed = 0) noexcept { return ::qHash(int(channel.m_value), seed); }

private:
    Value m_value;
};
