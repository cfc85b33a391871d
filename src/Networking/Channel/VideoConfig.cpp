/*
 * Reads the join reply's video section in two steps: first whether video is offered at all, then
 * its servers one by one.
 */
#include "Networking/Channel/VideoConfig.h"

#include "Networking/Channel/VideoWire.h"

std::optional<VideoConfig> VideoConfig::read(const AnyCodable &joinReply)
{
    const AnyCodable &video = joinReply[QStringLiteral("video")];
    if (!video.isObject() || !VideoWire::isTrue(video[QStringLiteral("enabled")]))
        return std::nullopt;
    VideoConfig config;
    // Without a list the config is still returned, so no servers is not the same as no video.
    if (const AnyCodable::Array *servers = video[QStringLiteral("ice_servers")].asArray()) {
        for (const AnyCodable &element : *servers) {
            if (auto server = VideoIceServer::read(element))
                config.iceServers.push_back(*std::move(server));
        }
    }
    return config;
}
