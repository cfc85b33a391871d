#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The shared session the user follows: the user's own follower pomo and the host's pomo
// it hangs off.
struct FollowedPomo {
    QString pomoId{};
    QString rootId{};
    bool seenInPresence = false;
    std::optional<QDateTime> startedAt{};

    friend bool operator==(const FollowedPomo &, const FollowedPomo &) = default;
};
