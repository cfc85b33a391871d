#pragma once

#include "Networking/Transport/HttpTransport.h"

#include <QByteArray>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>

// One GET for the updater: https only (plain http only where the caller allows it, which
// release builds never do), redirects followed only within the same origin and at most
// a few times, and only a 200 answer counts. Throws UpdateError or the transport's error.
class UpdateFetch {
public:
    static constexpr int kMaxRedirects = 5;

    static bool isAllowedAddress(const QUrl &url, bool allowPlainHttp);
    static QCoro::Task<QByteArray> get(HttpTransport transport, QUrl url, bool allowPlainHttp,
                                       std::chrono::milliseconds timeout);
};
