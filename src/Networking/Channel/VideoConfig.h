#pragma once

#include "Networking/Wire/AnyCodable.h"
#include "Video/VideoIceServer.h"

#include <optional>
#include <vector>

// The video section of the lobby's join reply: video is offered on this join, with these
// servers for the peer connections.
struct VideoConfig {
    std::vector<VideoIceServer> iceServers;

    // From the reply's "response" object. Nothing unless "video" is an object whose
    // "enabled" is the boolean true; a missing or malformed "ice_servers" gives no servers,
    // and unusable server entries are skipped.
    static std::optional<VideoConfig> read(const AnyCodable &joinReply);

    friend bool operator==(const VideoConfig &, const VideoConfig &) = default;
};
