// libFuzzer target for the channel frame reader. Any input must either read as a frame
// or fail with JsonCodingError; a frame that reads must write and read back unchanged.
// A presence frame, which is read straight into presence values, must give the values
// (and the cuts) the generic tree gives; so must a reply with a state, read the same way
// whatever its size, and the rest of its payload must be the generic tree's. The bounds
// read from a frame's head must find the frame's event and a reply's picture as the readers
// do (checked with bounds small enough for every input to be over them).

#include "Networking/Channel/FrameBounds.h"
#include "Networking/Wire/JsonCodingError.h"
#include "Networking/Channel/PhoenixMessage.h"
#include "Networking/Presence/PresenceFrameReader.h"
#include "Networking/Presence/PresenceParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    std::optional<PhoenixMessage> message;
    try {
        message = PhoenixMessage::decode(bytes);
    } catch (const JsonCodingError &) {
    }

    // As the transport hands a message over, with room after it: read in place, with the
    // same outcome.
    {
        QByteArray received;
        received.reserve(bytes.size() + qsizetype(PresenceFrameReader::kReadAhead));
        received.append(bytes);
        std::optional<PhoenixMessage> inPlace;
        try {
            inPlace = PhoenixMessage::decode(received);
        } catch (const JsonCodingError &) {
        }
        if (bool(inPlace) != bool(message) || (message && !(*inPlace == *message)))
            std::abort();
    }

    // Text frames reach the reader as text; invalid UTF-8 has become U+FFFD by then.
    try {
        PhoenixMessage::decodeText(QString::fromUtf8(bytes));
    } catch (const JsonCodingError &) {
    }

    // Every input is over a bound of 0: only a presence event passes. A reply passes a bound
    // of all but one of its bytes exactly when it holds a picture.
    const std::optional<QString> overNothing = FrameBounds::refusal(bytes, 0);
    if (message) {
        const bool presence = message->event() == u"presence_state" || message->event() == u"presence_diff";
        if (bool(overNothing) == presence)
            std::abort();
        if (message->event() == u"phx_reply") {
            const bool picture =
                message->payloadValue()[QStringLiteral("response")][QStringLiteral("state")].isObject();
            if (bool(FrameBounds::refusal(bytes, bytes.size() - 1)) == picture)
                std::abort();
        }
    }

    if (message) {
        const bool reply = message->event() == QStringLiteral("phx_reply");
        PresenceCuts cuts;
        if (const auto state = message->takePresenceState()) {
            const AnyCodable &map = reply ? message->payloadValue()[QStringLiteral("response")][QStringLiteral("state")]
                                          : message->payloadValue();
            if (!(*state == PresenceParser::parseEntries(map, &cuts)) || !(cuts == message->presenceCuts()))
                std::abort();
        }
        if (const auto diff = message->takePresenceDiff()) {
            if (!(*diff == PresenceParser::parseDiff(message->payloadValue(), &cuts))
                || !(cuts == message->presenceCuts()))
                std::abort();
        }
        // Replies of any size, read as a large one is.
        if (const auto read = PresenceFrameReader::read(bytes, PhoenixMessage::defaultLimits(), 0, 0);
            read && read->replyHead) {
            const AnyCodable &payload = message->payloadValue();
            AnyCodable::Object head = *payload.asObject();
            AnyCodable::Object response = *payload[QStringLiteral("response")].asObject();
            response.erase(QStringLiteral("state"));
            head.insert_or_assign(QStringLiteral("response"), AnyCodable(std::move(response)));
            PresenceCuts generic;
            const PresenceEntryMap entries =
                PresenceParser::parseEntries(payload[QStringLiteral("response")][QStringLiteral("state")], &generic);
            if (!(*read->replyHead == AnyCodable(std::move(head)))
                || !(std::get<PresenceEntryMap>(read->presence) == entries) || !(generic == read->cuts))
                std::abort();
        }
        // Writing what was read must not fail, and must read back as the same frame.
        const QByteArray written = message->encode();
        const PhoenixMessage again = PhoenixMessage::decode(written);
        if (!(again == *message) || again.encode() != written)
            std::abort();
    }
    return 0;
}
