#pragma once

#include "Networking/Transport/HttpTransport.h"

#include <QtGlobal>

class QNetworkAccessManager;

// The HttpTransport over our own HTTP/1.1 client: http and https only, the system's TLS
// trust (certificate errors are never ignored), no redirect ever followed (a 3xx is handed
// back as it is), and at most maxBodySize bytes of answer body ever in memory. Each exchange
// has a connection of its own, read on the main thread only, through a read buffer of fixed
// size that is in place before the connection opens: while the main thread is busy, nothing
// reads the answer and TCP holds the server back. An answer that declares or reaches more
// than the cap is refused with BodyTooLarge. Nothing is ever sent twice: a connection that
// closes without an answer fails the exchange. An exchange still waiting when the
// application object goes ends with CancelledError. Main thread only.
class NetworkHttpTransport {
public:
    static constexpr qint64 kDefaultMaxBodySize = 1024 * 1024;

    // With a `manager`, exchanges go through its proxy setting and end with it: once it is
    // destroyed, those under way and every later request fail. Without one, the
    // application's proxy setting applies.
    static HttpTransport make(QNetworkAccessManager *manager = nullptr, qint64 maxBodySize = kDefaultMaxBodySize);

    // Whether a header could go on the wire as it is: a token-like name and a value with
    // no line break or other control character but horizontal tab.
    static bool isSafeHeader(const QByteArray &name, const QByteArray &value);
};
