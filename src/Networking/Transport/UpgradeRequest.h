#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QUrl>

#include <chrono>
#include <optional>

// What a WebSocket transport asks the server for when it opens: the ws:// or wss:// URL
// (path and query as they go on the request line), the extra HTTP headers in the order
// they are sent, and how long the whole opening (connect, TLS, upgrade answer) may take.
struct UpgradeRequest {
    static constexpr std::chrono::milliseconds kDefaultTimeout{60'000};

    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Zero or less: no limit.
    std::chrono::milliseconds timeout = kDefaultTimeout;

    // The value of the first header of that name (names compare case-insensitively).
    std::optional<QByteArray> header(QByteArrayView name) const;
    // Replaces every header of that name by one with this value, or appends it.
    void setHeader(const QByteArray &name, const QByteArray &value);

    bool operator==(const UpgradeRequest &) const = default;
};
