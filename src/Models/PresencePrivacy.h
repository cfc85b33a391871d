#pragma once

#include <QSet>
#include <QString>

#include <optional>

// A person's own presence privacy: whether they appear offline, and the user ids they
// hide their presence from.
struct PresencePrivacy {
    bool appearOffline = false;
    QSet<QString> hiddenFrom{};

    friend bool operator==(const PresencePrivacy &, const PresencePrivacy &) = default;
};
