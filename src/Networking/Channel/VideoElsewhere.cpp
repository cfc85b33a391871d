/*
 * Maps the payload's client word by exact comparison; an empty optional equals neither word and so
 * ends as Unknown.
 */
#include "Networking/Channel/VideoElsewhere.h"

VideoElsewhere videoElsewhereFromPayload(const AnyCodable &payload)
{
    const std::optional<QString> client = payload[QStringLiteral("client")].toString();
    if (client == u"web")
        return VideoElsewhere::Browser;
    if (client == u"mac")
        return VideoElsewhere::Mac;
    return VideoElsewhere::Unknown;
}
