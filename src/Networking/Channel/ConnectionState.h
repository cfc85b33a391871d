#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

// Where the realtime channel's connection stands. Views read it; only the socket sets it.
// A reconnecting state carries the number of the back-off attempt it is waiting in.
class ConnectionState {
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(int attempt READ attempt CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)

public:
    enum class Kind { Disconnected, Connecting, Connected, Reconnecting };
    Q_ENUM(Kind)

    constexpr ConnectionState() noexcept = default;

    static constexpr ConnectionState disconnected() noexcept { return ConnectionState(Kind::Disconnected, 0); }
    static constexpr ConnectionState connecting() noexcept { return ConnectionState(Kind::Connecting, 0); }
    static constexpr ConnectionState connected() noexcept { return ConnectionState(Kind::Connected, 0); }
    static constexpr ConnectionState reconnecting(int attempt) noexcept
    {
        return ConnectionState(Kind::Reconnecting, attempt);
    }

    constexpr Kind kind() const noexcept { return m_kind; }
    // The back-off attempt of a reconnecting state; 0 for every other state.
    constexpr int attempt() const noexcept { return m_attempt; }

    // As log lines show it: "connected", "reconnecting(attempt: 3)".
    QString description() const;

    friend constexpr bool operator==(const ConnectionState &, const ConnectionState &) noexcept = default;

private:
    constexpr ConnectionState(Kind kind, int attempt) noexcept
        : m_kind(kind)
        , m_attempt(attempt)
    {
    }

    Kind m_kind = Kind::Disconnected;
    int m_attempt = 0;
};

Q_DECLARE_METATYPE(ConnectionState)
