#pragma once

#include "Models/PresenceState.h"
#include "Networking/Wire/AnyCodable.h"

#include <QString>

#include <optional>

// The answer to "join_pomo": the user's new follower pomo, and the pod host when the
// service made the user a pod member.
struct JoinReply {
    // The follower pomo as a presence row (status "focusing"). A row without a usable id
    // means the join left nothing to undo.
    PresenceState row{};
    std::optional<QString> podHostId{};

    // Throws SessionError::joinRefused("invalid_reply") unless "pomo" is an object. An
    // empty id counts as none: no pomo can be left or followed by it.
    static JoinReply read(const AnyCodable::Object &response);

    friend bool operator==(const JoinReply &, const JoinReply &) = default;
};
