#pragma once

#include "Models/PresencePrivacy.h"
#include "Models/User.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// One presence record of a user as the service lists it. A user signed in on several
// devices has several; the privacy is the same on all of them.
struct PresenceEntry {
    std::optional<QString> ref{};
    User user{};
    std::optional<PresencePrivacy> privacy{};

    friend bool operator==(const PresenceEntry &, const PresenceEntry &) = default;
};

// Presence records by user id, each list in the order the service gave them and never
// empty.
using PresenceEntryMap = QHash<QString, QList<PresenceEntry>>;
