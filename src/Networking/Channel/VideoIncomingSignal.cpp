/*
 * Checks a relayed signal field by field, sender first, and builds it only once both sender and
 * kind are known.
 */
#include "Networking/Channel/VideoIncomingSignal.h"

#include "Networking/Channel/VideoWire.h"

std::optional<VideoIncomingSignal> VideoIncomingSignal::read(const AnyCodable &payload)
{
    std::optional<QString> from = VideoWire::id(payload[QStringLiteral("from")]);
    if (!from)
        return std::nullopt;
    const std::optional<QString> kindText = payload[QStringLiteral("kind")].toString();
    // A missing text and an unknown word both leave the kind empty, so one check refuses both.
    const std::optional<VideoSignalKind> kind = kindText ? videoSignalKindFromText(*kindText) : std::nullopt;
    if (!kind)
        return std::nullopt;
    const AnyCodable::Object *data = payload[QStringLiteral("data")].asObject();
    return VideoIncomingSignal{*std::move(from), *kind, data ? *data : AnyCodable::Object{}};
}
