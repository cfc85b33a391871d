/*
 * Reads one server entry, accepting its URLs in either of two shapes and requiring at least one.
 */
#include "Video/VideoIceServer.h"

std::optional<VideoIceServer> VideoIceServer::read(const AnyCodable &json)
{
    if (!json.isObject())
        return std::nullopt;
    VideoIceServer server;
    const AnyCodable &urls = json[QStringLiteral("urls")];
    if (auto text = urls.toString()) {
        server.urls.append(*std::move(text));
    } else if (const AnyCodable::Array *list = urls.asArray()) {
        for (const AnyCodable &element : *list) {
            // Elements that are not text are skipped without rejecting the rest: ["a", 5, "b"]
            // gives "a" and "b".
            if (auto url = element.toString())
                server.urls.append(*std::move(url));
        }
    }
    // Also catches "urls" of another type and an array without texts.
    if (server.urls.isEmpty())
        return std::nullopt;
    server.username = json[QStringLiteral("username")].toString();
    server.credential = json[QStringLiteral("credential")].toString();
    return server;
}
