#pragma once

#include "Video/VideoIceServer.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The relay and discovery servers of a video configuration as the peer connection takes
// them: one discovery server and any number of relays, each relay URI carrying its own
// credentials. A relay URI therefore is a secret and never goes into a log line.
struct WebRTCIceConfig {
    // "stun://host[:port]".
    std::optional<QString> stunServer;
    // "turn[s]://user:password@host[:port][?transport=udp|tcp]", credentials percent-encoded.
    QStringList turnServers;

    // The first usable discovery URL of all servers becomes the discovery server (the
    // connection takes only one); every usable relay URL of a server that has both a user
    // name and a credential becomes a relay. Unusable URLs are skipped.
    static WebRTCIceConfig from(const std::vector<VideoIceServer> &servers);

    // "stun:host[:port]" (or "stun://…") as the connection's discovery server; nothing for
    // any other scheme, a TLS discovery server, or a malformed address.
    static std::optional<QString> stunUri(const QString &url);
    // "turn:host[:port][?transport=…]" or "turns:…" with the credentials written in; nothing
    // for any other scheme or a malformed address. Only the transport query is kept.
    static std::optional<QString> turnUri(const QString &url, const QString &username, const QString &credential);

    friend bool operator==(const WebRTCIceConfig &, const WebRTCIceConfig &) = default;
};
