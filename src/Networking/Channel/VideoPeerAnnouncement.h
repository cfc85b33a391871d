#pragma once

#include "Networking/Wire/AnyCodable.h"

#include <QString>

#include <optional>

// Another member's camera state, as the service announces it.
struct VideoPeerAnnouncement {
    QString userId;
    bool isOn = false;
    bool isPublic = false;

    // Nothing without a usable "user_id"; "on" and "public" count only as the boolean true.
    static std::optional<VideoPeerAnnouncement> read(const AnyCodable &payload);
};
