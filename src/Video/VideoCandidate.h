#pragma once

#include "Networking/Wire/AnyCodable.h"

#include <QString>

#include <optional>

// One network candidate a video peer found for its connection.
struct VideoCandidate {
    // Never empty when read.
    QString candidate;
    std::optional<QString> sdpMid;
    std::optional<qint64> sdpMLineIndex;

    // One "a=candidate" line of a description, a few hundred characters at most in practice.
    static constexpr qsizetype kMaxCandidateLength = 2048;

    // From a signal's data: nothing when it is absent or no object, or "candidate" is not
    // a non-empty text of at most kMaxCandidateLength. "sdpMid" counts only as text and
    // "sdpMLineIndex" only as an integer; with neither, the candidate could not be placed
    // and nothing is read.
    static std::optional<VideoCandidate> read(const AnyCodable *data);
    // {"candidate": …, "sdpMid": …, "sdpMLineIndex": …}, the last two only when present.
    AnyCodable::Object payload() const;

    friend bool operator==(const VideoCandidate &, const VideoCandidate &) = default;
};
