#pragma once

#include "Networking/Wire/AnyCodable.h"

#include <QString>
#include <QStringList>

#include <optional>

// One relay or discovery server a video peer connection may use, as the lobby's join reply
// lists it.
struct VideoIceServer {
    // Never empty when read.
    QStringList urls;
    std::optional<QString> username;
    std::optional<QString> credential;

    // From one element of "ice_servers": "urls" as one text or an array whose text elements
    // are kept in order; a non-text "username" or "credential" counts as absent. Nothing
    // when the element is no object or no URL results.
    static std::optional<VideoIceServer> read(const AnyCodable &json);

    friend bool operator==(const VideoIceServer &, const VideoIceServer &) = default;
};
