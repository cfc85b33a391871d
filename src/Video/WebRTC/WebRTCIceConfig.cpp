/*
 * Turns the configured ICE servers into the URIs the peer connection takes. Each URL is split by
 * one parser into scheme, address and transport, or rejected; the two URI builders then accept
 * only their own schemes and reassemble the parts. No state is kept between URLs, so a rejected
 * one yields nothing and the next is tried.
 */
#include "Video/WebRTC/WebRTCIceConfig.h"

#include <QUrl>

namespace {

// Scheme and transport are held in lower case; hostPort keeps its case, and its port is not
// checked to be a number.
struct ServerAddress {
    QString scheme;
    QString hostPort;
    std::optional<QString> transport;
};

// "scheme:host[:port][?query]" as the ICE server URL grammar writes it; "scheme://" is
// accepted too because some services hand that form out.
std::optional<ServerAddress> parse(const QString &url)
{
    const qsizetype colon = url.indexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    ServerAddress address;
    address.scheme = url.left(colon).toLower();
    QString rest = url.mid(colon + 1);
    if (rest.startsWith(QStringLiteral("//")))
        rest = rest.mid(2);

    // The query comes off before the address checks: "turn:h:3478?transport=tcp" leaves "h:3478"
    // and "transport=tcp".
    const qsizetype question = rest.indexOf(u'?');
    const QString query = question < 0 ? QString() : rest.mid(question + 1);
    address.hostPort = question < 0 ? rest : rest.left(question);
    if (address.hostPort.endsWith(u'/'))
        address.hostPort.chop(1);

    // The address is written into a URI next to credentials: anything that could move
    // the host or start a path, user info or fragment makes it unusable.
    if (address.hostPort.isEmpty() || address.hostPort.startsWith(u':'))
        return std::nullopt;
    for (QChar c : address.hostPort) {
        if (c.isSpace() || c == u'@' || c == u'/' || c == u'?' || c == u'#' || c == u'%')
            return std::nullopt;
    }

    // With several valid transport items the last wins; an unknown value leaves an earlier one in
    // place.
    for (const QString &item : query.split(u'&', Qt::SkipEmptyParts)) {
        const QString key = item.section(u'=', 0, 0).toLower();
        const QString value = item.section(u'=', 1).toLower();
        if (key == QStringLiteral("transport") && (value == u"udp" || value == u"tcp"))
            address.transport = value;
    }
    return address;
}

// Escapes the separators a credential may contain, so "a:b@c" becomes "a%3Ab%40c" and cannot shift
// the host. The result is pure ASCII, so Latin-1 loses nothing.
QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

std::optional<QString> WebRTCIceConfig::stunUri(const QString &url)
{
    const auto address = parse(url);
    if (!address || address->scheme != u"stun")
        return std::nullopt;
    return QStringLiteral("stun://") + address->hostPort;
}

std::optional<QString> WebRTCIceConfig::turnUri(const QString &url, const QString &username, const QString &credential)
{
    const auto address = parse(url);
    if (!address || (address->scheme != u"turn" && address->scheme != u"turns"))
        return std::nullopt;
    QString uri = address->scheme + QStringLiteral("://") + encoded(username) + u':' + encoded(credential) + u'@'
        + address->hostPort;
    if (address->transport)
        uri += QStringLiteral("?transport=") + *address->transport;
    return uri;
}

WebRTCIceConfig WebRTCIceConfig::from(const std::vector<VideoIceServer> &servers)
{
    WebRTCIceConfig config;
    for (const VideoIceServer &server : servers) {
        for (const QString &url : server.urls) {
            if (!config.stunServer)
                config.stunServer = stunUri(url);
            // Checked after the discovery attempt, because a server without credentials can still
            // supply that URL.
            if (!server.username || !server.credential)
                continue;
            if (auto relay = turnUri(url, *server.username, *server.credential))
                config.turnServers.append(*std::move(relay));
        }
    }
    return config;
}
