#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

// One person in the roster of the user's current shared session.
struct SessionMember {
    enum class State { Away, Focusing, Left };

    QString id{};
    QString name{};
    State state = State::Focusing;
    // Always absent for someone who left.
    std::optional<QString> taskLabel{};
    // Their own pomo is the session's root.
    bool isHost = false;

    friend bool operator==(const SessionMember &, const SessionMember &) = default;
};

inline size_t qHash(SessionMember::State state, size_t seed = 0) noexcept
{
    return ::qHash(int(state), seed);
}
