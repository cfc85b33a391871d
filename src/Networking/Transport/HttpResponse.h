#pragma once

#include "Networking/Transport/HttpHeaders.h"

#include <QByteArray>

#include <optional>

// What came back for one HttpRequest.
struct HttpResponse {
    // The HTTP status; nothing when the answer was not an HTTP response at all.
    std::optional<int> statusCode;
    HttpHeaders headers;
    QByteArray body;

    bool operator==(const HttpResponse &) const = default;
};
