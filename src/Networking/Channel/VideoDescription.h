#pragma once

#include "Networking/Channel/AnyCodable.h"

#include <QString>

#include <optional>

// A session description offered or answered by a video peer.
struct VideoDescription {
    enum class Kind { Answer, Offer };

    Kind type = Kind::Offer;
    QString sdp;

    // "answer", "offer".
    static QString kindText(Kind kind);
    // An exact, case-sensitive match; nothing otherwise.
    static std::optional<Kind> kindFromText(const QString &text);

    // From a signal's data: nothing when it is absent or no object, when "type" is not
    // "answer" or "offer", or when "sdp" is missing or no text (empty text is accepted).
    static std::optional<VideoDescription> read(const AnyCodable *data);
    // {"type": …, "sdp": …}
    AnyCodable::Object payload() const;

    friend bool operator==(const VideoDescription &, const VideoDescription &) = default;
};
