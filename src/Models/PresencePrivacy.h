#pragma once

#include <QSet>
#include <QString>

#include <optional>

class AnyCodable;

// A person's own presence privacy: whether they appear offline, and the user ids they
// hide their presence from.
struct PresencePrivacy {
    bool appearOffline = false;
    QSet<QString> hiddenFrom{};

    // Reads the "privacy" object of a presence user. Nothing unless it is an object with
    // a boolean "appear_offline"; "hidden_from" keeps integer and string elements as id
    // text and skips the rest.
    static std::optional<PresencePrivacy> fromPayload(const AnyCodable &payload);

    friend bool operator==(const PresencePrivacy &, const PresencePrivacy &) = default;
};
