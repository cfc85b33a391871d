#pragma once

#include "Platform/CancelToken.h"

#include <QSet>
#include <QString>

#include <optional>

// The pod the user belongs to and the leave requests still owed to pod hosts.
struct PodFollowing {
    std::optional<QString> hostId{};
    // Hosts whose leave request failed and is retried.
    QSet<QString> pendingLeaves{};
    QSet<QString> leavesInFlight{};
    std::optional<QString> leftHostId{};
    // Cancels the task retrying the pending leaves; unset while none runs.
    std::optional<CancelToken> retry{};
};
