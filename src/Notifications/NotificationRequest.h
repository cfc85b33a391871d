#pragma once

#include <QString>

#include <optional>

// One notification to show at once. The identifier is ours: it is never reused, so no
// notification replaces another.
struct NotificationRequest {
    enum class Urgency { Low, Normal, Critical };

    QString identifier;
    QString title;
    std::optional<QString> subtitle;
    QString body;
    bool playsSound = true;
    Urgency urgency = Urgency::Normal;

    bool operator==(const NotificationRequest &) const = default;
};
