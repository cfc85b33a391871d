#pragma once

#include <QString>

#include <optional>
#include <set>

// The user's pod membership. A "leave_pod" names no pod, so hosts with a leave still
// unsettled are remembered, and presence that still names the left host is ignored.
struct PodFollowing {
    // The current pod's host; set means the user is in a pod.
    std::optional<QString> hostId{};
    // Hosts whose "leave_pod" has not been settled yet.
    std::set<QString> pendingLeaves{};
    // Hosts with a "leave_pod" push outstanding.
    std::set<QString> leavesInFlight{};
    // The host of the pod left last.
    std::optional<QString> leftHostId{};

    friend bool operator==(const PodFollowing &, const PodFollowing &) = default;
};
