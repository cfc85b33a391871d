#pragma once

#include "Networking/Transport/HttpTransport.h"

#include <QtGlobal>

class QNetworkAccessManager;

// The HttpTransport over Qt's network access: http and https only, the system's TLS
// trust, HTTP/1.1, no redirect ever followed (a 3xx is handed back as it is), and at most
// maxBodySize bytes of answer body ever in memory: the body is read as it arrives, and an
// answer that declares or reaches more is refused with BodyTooLarge. A request whose method
// is not idempotent (POST, PATCH, ...) goes out at most once: when the connection closes
// without an answer the exchange fails rather than being sent again. Main thread only.
class NetworkHttpTransport {
public:
    static constexpr qint64 kDefaultMaxBodySize = 1024 * 1024;

    // Sends through `manager`, or through one network access manager shared by the
    // application (made on first use) when none is given. A transport whose manager has
    // been destroyed fails every request.
    static HttpTransport make(QNetworkAccessManager *manager = nullptr, qint64 maxBodySize = kDefaultMaxBodySize);

    // Whether a header could go on the wire as it is: a token-like name and a value with
    // no line break or other control character but horizontal tab.
    static bool isSafeHeader(const QByteArray &name, const QByteArray &value);
};
