/*
 * Reads a member's camera announcement: only the id can refuse it, while a missing or malformed
 * flag just reads as false.
 */
#include "Networking/Channel/VideoPeerAnnouncement.h"

#include "Networking/Channel/VideoWire.h"

std::optional<VideoPeerAnnouncement> VideoPeerAnnouncement::read(const AnyCodable &payload)
{
    std::optional<QString> userId = VideoWire::id(payload[QStringLiteral("user_id")]);
    if (!userId)
        return std::nullopt;
    return VideoPeerAnnouncement{*std::move(userId), VideoWire::isTrue(payload[QStringLiteral("on")]),
                                 VideoWire::isTrue(payload[QStringLiteral("public")])};
}
