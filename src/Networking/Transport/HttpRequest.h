#pragma once

#include "Networking/Transport/HttpHeaders.h"

#include <QByteArray>
#include <QUrl>

#include <chrono>
#include <optional>

// One HTTP request as an HttpTransport sends it.
struct HttpRequest {
    QByteArray method;
    QUrl url;
    // Sent in this order, with nothing the caller did not ask for but what HTTP itself
    // needs (Host, Content-Length, Connection) and, unless given here, a request for the
    // body uncompressed (Accept-Encoding: identity). Those framing headers (and
    // Transfer-Encoding) are the transport's own: a request that sets one is refused.
    HttpHeaders headers;
    // Nothing: the request carries no body at all.
    std::optional<QByteArray> body;
    // The whole exchange, from connecting to the last byte of the answer.
    std::chrono::milliseconds timeout{60'000};

    bool operator==(const HttpRequest &) const = default;
};
