#pragma once

#include "Networking/Wire/AnyCodable.h"
#include "Networking/Presence/PresenceBounds.h"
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
// A large reply whose "response" holds a "state" object (the reply to "sync", the whole
// lobby again) is read the same way: the state into presence values, the rest of the
// payload (status, own pomo) into a generic tree without the state. The rest is only
// read here when it holds no number but integers within 64 bits, which both readers read
// alike; otherwise the generic reader reads the frame.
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
        // What was left out to stay within PresenceBounds (a refused one reads as empty).
        PresenceCuts cuts;
        // For a reply: its payload without the response's "state".
        std::optional<AnyCodable> replyHead;
    };

    // Replies shorter than this go to the generic reader, which reads them in well under
    // a millisecond; reading them here as well would only add a parse.
    static constexpr std::size_t kSmallestReadReply = 64 * 1024;

    // `readableAfter`: how many bytes past the text's end are allocated and may be read
    // (never written or relied on). With kReadAhead or more the text is read in place;
    // otherwise it is first copied into padded storage. `smallestReply`: replies shorter
    // than this are left to the generic reader.
    static std::optional<Frame> read(QByteArrayView bytes, const AnyCodable::DecodeLimits &limits,
                                     std::size_t readableAfter = 0, std::size_t smallestReply = kSmallestReadReply);
    // What the JSON reader may read past the end of the text, in blocks.
    static const std::size_t kReadAhead;
    // The bytes allocated after the array's data (none for raw data).
    static std::size_t roomAfter(const QByteArray &bytes);
};
