/*
 * Builds both strings from QUrl's fully encoded parts, which are ASCII, so toLatin1 loses nothing.
 */
#include "Networking/Transport/HttpTarget.h"

QByteArray HttpTarget::path(const QUrl &url)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    // True even for an empty query, so "/a?" keeps its question mark.
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    return target;
}

QByteArray HttpTarget::host(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    const bool secure = scheme == u"https" || scheme == u"wss";
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // QUrl gives an IPv6 address bare: ::1 with port 8080 becomes [::1]:8080.
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = url.port();
    if (port != -1 && port != (secure ? 443 : 80))
        host += ':' + QByteArray::number(port);
    return host;
}
