#pragma once

#include "Networking/Channel/AnyCodable.h"
#include "Networking/Presence/PresenceDiff.h"
#include "Networking/Presence/PresenceEntry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <optional>
#include <variant>

// Reads a "presence_state" or "presence_diff" frame straight from its text into presence
// values, without building the generic tree: a 10,000-person lobby arrives as one frame
// of several megabytes, and the tree would cost several times the text in time and
// memory. The payload is read under the rules of PresenceParser (PresenceReading).
//
// Only frames that the generic reader (PhoenixMessage::decode) would accept, under the
// same limits, are read here; for every other input, and for frames of other events,
// read() answers nothing and the generic reader decides. Where the two JSON readers
// could part ways (nesting near the limit, value counts near the limit) this reader
// declines rather than guess.
class PresenceFrameReader {
public:
    PresenceFrameReader() = delete;

    struct Frame {
        std::optional<QString> joinRef;
        std::optional<QString> ref;
        QString topic;
        QString event;
        // The state's entries, or the diff.
        std::variant<PresenceEntryMap, PresenceDiff> presence;
    };

    // `readableAfter`: how many bytes past the text's end are allocated and may be read
    // (never written or relied on). With kReadAhead or more the text is read in place;
    // otherwise it is first copied into padded storage.
    static std::optional<Frame> read(QByteArrayView bytes, const AnyCodable::DecodeLimits &limits,
                                     std::size_t readableAfter = 0);
    // What the JSON reader may read past the end of the text, in blocks.
    static const std::size_t kReadAhead;
    // The bytes allocated after the array's data (none for raw data).
    static std::size_t roomAfter(const QByteArray &bytes);
};
