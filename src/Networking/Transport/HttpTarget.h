#pragma once

#include <QByteArray>
#include <QUrl>

// What an HTTP/1.1 request line and Host header say for a URL: the origin-form target
// ("/path?query", percent-encoded, "/" for an empty path; never the fragment) and the
// host with its port unless it is the scheme's default (443 for https and wss, else 80),
// an IPv6 address in brackets.
struct HttpTarget {
    static QByteArray path(const QUrl &url);
    static QByteArray host(const QUrl &url);
};
