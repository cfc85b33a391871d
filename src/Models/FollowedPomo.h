#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The friend's session the user follows. Following gives the user a pomo of their own on
// the service that points at the friend's (the root).
struct FollowedPomo {
    // The service's id of the user's own follower pomo.
    QString pomoId{};
    // The service's id of the root session's pomo.
    QString rootId{};
    // The user's own presence row has shown pomoId at least once: from then on, a row
    // without it means the service ended the following.
    bool seenInPresence = false;
    // When the user's follower pomo started: the user's own focus time ends at the root's end.
    std::optional<QDateTime> startedAt{};

    friend bool operator==(const FollowedPomo &, const FollowedPomo &) = default;
};
