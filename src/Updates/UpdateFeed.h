#pragma once

#include "Updates/UpdateItem.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

// The update feed: a JSON envelope {"payload": base64, "signature": base64} whose
// signature (Ed25519, detached) covers the payload's bytes. The payload is
//   {"items": [{"version", "channel"?, "notes", "url", "page"?, "size", "signature"}]}
// Everything read here came from the network: whatever does not verify or parse is
// refused as a whole (envelope) or skipped (a single item).
class UpdateFeed {
public:
    static constexpr qsizetype kMaxNotesLength = 64 * 1024;
    static constexpr qsizetype kMaxItems = 256;
    static constexpr qint64 kMaxDownloadSize = qint64(1) << 30;

    // The payload's bytes once the envelope's signature verifies; throws UpdateError
    // (MalformedFeed, BadFeedSignature).
    static QByteArray verifiedPayload(const QByteArray &envelope, const QByteArray &publicKey);

    // The well-formed items, in feed order. Throws UpdateError(MalformedFeed) when the
    // payload is not an object with an "items" array.
    static std::vector<UpdateItem> parseItems(const QByteArray &payload);

    // The newest item above `currentVersion` that is on the default channel or one of
    // `allowedChannels`.
    static std::optional<UpdateItem> bestItem(const std::vector<UpdateItem> &items, const QString &currentVersion,
                                              const QSet<QString> &allowedChannels);
};
