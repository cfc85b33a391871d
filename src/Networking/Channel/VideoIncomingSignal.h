#pragma once

#include "Networking/Wire/AnyCodable.h"
#include "Networking/Channel/VideoSignalKind.h"

#include <QString>

#include <optional>

// A negotiation message another member sent the user, as the service relays it. The data is
// read further by the video session, by kind.
struct VideoIncomingSignal {
    // The sending member's id.
    QString from;
    VideoSignalKind kind = VideoSignalKind::Bye;
    AnyCodable::Object data;

    // Nothing without a usable "from" or without a "kind" text naming one of the four kinds
    // exactly. A "data" that is missing or no object reads as an empty object: a bye needs
    // none, and the readers of the other kinds refuse it.
    static std::optional<VideoIncomingSignal> read(const AnyCodable &payload);
};
