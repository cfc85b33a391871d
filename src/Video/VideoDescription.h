#pragma once

#include "Networking/Wire/AnyCodable.h"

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

    // Real descriptions of one video line run to a few thousand characters; this is far
    // beyond any of them and keeps a peer from handing the media layer megabytes to parse.
    static constexpr qsizetype kMaxSdpLength = 64 * 1024;

    // Whether `sdp` is a description the media layer may be given: not empty, not beyond
    // kMaxSdpLength.
    static bool isUsableSdp(const QString &sdp);

    // From a signal's data: nothing when it is absent or no object, when "type" is not
    // "answer" or "offer", or when "sdp" is missing, no text or not usable (isUsableSdp).
    static std::optional<VideoDescription> read(const AnyCodable *data);
    // {"type": …, "sdp": …}
    AnyCodable::Object payload() const;

    friend bool operator==(const VideoDescription &, const VideoDescription &) = default;
};
