#pragma once

#include "Networking/Presence/PresenceEntry.h"

// One "presence_diff" as read: the records that left and the records that joined.
struct PresenceDiff {
    PresenceEntryMap joins{};
    PresenceEntryMap leaves{};

    friend bool operator==(const PresenceDiff &, const PresenceDiff &) = default;
};
