/*
 * Encodes and decodes the five-element channel frame: join_ref, ref, topic, event and payload.
 * Decoding checks sizes, repairs lone surrogates, then tries the presence reader and falls back to
 * a general JSON tree. A message with presence read out holds that presence and the frame's bytes
 * in place of a payload tree; payloadValue() rebuilds the tree if someone asks. The presence can
 * be taken once, while the payload stays available.
 */
#include "Networking/Channel/PhoenixMessage.h"

#include "Networking/Channel/FrameBounds.h"
#include "Networking/Wire/JsonCodingError.h"
#include "Networking/Wire/LoneSurrogates.h"
#include "Networking/Presence/PresenceFrameReader.h"
#include "Networking/Presence/PresenceParser.h"

namespace {

[[noreturn]] void invalidFrame(const QString &description)
{
    throw JsonCodingError(JsonCodingError::Reason::InvalidFrame, description);
}

// Null means no reference; an empty string is kept as text, and a number or any other type throws.
std::optional<QString> readReference(const AnyCodable &element, const char *name)
{
    if (element.isNull())
        return std::nullopt;
    if (std::optional<QString> text = element.toString())
        return text;
    invalidFrame(QStringLiteral("Expected %1 to be a string or null").arg(QLatin1StringView(name)));
}

QString readText(const AnyCodable &element, const char *name)
{
    if (std::optional<QString> text = element.toString())
        return *std::move(text);
    invalidFrame(QStringLiteral("Expected %1 to be a string").arg(QLatin1StringView(name)));
}

AnyCodable nullable(const std::optional<QString> &text)
{
    return text ? AnyCodable(*text) : AnyCodable();
}

} // namespace

PhoenixMessage::PhoenixMessage(std::optional<QString> joinRef, std::optional<QString> ref, QString topic, QString event,
                               Payload payload)
    : PhoenixMessage(std::move(joinRef), std::move(ref), std::move(topic), std::move(event),
                     AnyCodable(std::move(payload)), SharedPayload())
{
}

// The SharedPayload tag only selects this overload, which takes a payload already wrapped, null
// included when the frame is to supply it later.
PhoenixMessage::PhoenixMessage(std::optional<QString> joinRef, std::optional<QString> ref, QString topic, QString event,
                               AnyCodable payload, SharedPayload)
    : m_joinRef(std::move(joinRef))
    , m_ref(std::move(ref))
    , m_topic(std::move(topic))
    , m_event(std::move(event))
    , m_payload(std::move(payload))
{
}

QByteArray PhoenixMessage::encode() const
{
    // Order is the wire format. An absent reference is written as null so that the later elements
    // keep their places.
    const AnyCodable frame(AnyCodable::Array{nullable(m_joinRef), nullable(m_ref), m_topic, m_event, payloadValue()});
    return frame.encode();
}

// Const, yet it fills m_payload and clears m_frame on first use, so two threads must not call it
// on one message at the same time. The reference points into the message and lives no longer than
// it.
const AnyCodable &PhoenixMessage::payloadValue() const
{
    if (!m_frame.isNull()) {
        // The frame was read once already under the same limits, so this cannot fail.
        m_payload = AnyCodable::decode(m_frame, m_limits).at(4);
        // A null m_frame marks the payload as present, so later calls return it without decoding;
        // it also lets go of the bytes.
        m_frame = QByteArray();
    }
    return m_payload;
}

namespace {

// Copies of a message share one presence through the pointer, so a take from one empties it for
// the others. Asking for the wrong type returns nothing and leaves the value in place.
template <typename T, typename Variant>
std::optional<T> take(const std::shared_ptr<Variant> &presence)
{
    T *values = presence ? std::get_if<T>(presence.get()) : nullptr;
    if (!values)
        return std::nullopt;
    // The variant is reset after the move; otherwise a second take would find the moved-from value
    // and return it as if it were real presence.
    std::optional<T> taken(std::move(*values));
    *presence = std::monostate();
    return taken;
}

} // namespace

const AnyCodable &PhoenixMessage::payloadHead() const
{
    // For a reply whose picture was split off, this avoids decoding the whole frame again; without
    // a head it falls back to the full payload.
    return m_replyHead ? *m_replyHead : payloadValue();
}

std::optional<PresenceEntryMap> PhoenixMessage::takePresenceState() const
{
    return take<PresenceEntryMap>(m_presence);
}

std::optional<PresenceDiff> PhoenixMessage::takePresenceDiff() const
{
    return take<PresenceDiff>(m_presence);
}

bool operator==(const PhoenixMessage &lhs, const PhoenixMessage &rhs)
{
    // Comparing payloads may decode a kept frame on either side. Whether the presence was already
    // taken doesn't count.
    return lhs.m_joinRef == rhs.m_joinRef && lhs.m_ref == rhs.m_ref && lhs.m_topic == rhs.m_topic
        && lhs.m_event == rhs.m_event && lhs.payloadValue() == rhs.payloadValue();
}

PhoenixMessage PhoenixMessage::decode(QByteArrayView bytes, const AnyCodable::DecodeLimits &limits)
{
    // A bare view has no owner, so a frame that must be kept is copied.
    return decode(bytes, nullptr, limits);
}

PhoenixMessage PhoenixMessage::decode(const QByteArray &bytes, const AnyCodable::DecodeLimits &limits)
{
    return decode(QByteArrayView(bytes), &bytes, limits);
}

PhoenixMessage PhoenixMessage::decode(QByteArrayView bytes, const QByteArray *owner,
                                      const AnyCodable::DecodeLimits &limits)
{
    if (bytes.size() > limits.maxBytes) {
        throw JsonCodingError(JsonCodingError::Reason::TooLarge,
                              QStringLiteral("%1 bytes exceed the limit of %2").arg(bytes.size()).arg(limits.maxBytes));
    }
    // Uses the default event bound, whatever the limits say. A 300 KiB reply with a 100 KiB
    // picture leaves 200 KiB and passes; with a 20 KiB picture it leaves 280 KiB, above 256, and
    // is refused.
    if (const std::optional<QString> refused = FrameBounds::refusal(bytes))
        throw JsonCodingError(JsonCodingError::Reason::TooLarge, *refused);
    if (const std::optional<QByteArray> repaired =
            withLoneSurrogatesReplaced(bytes, qsizetype(PresenceFrameReader::kReadAhead))) {
        // Starts over with the repaired copy as owner. A kept frame then shares that copy's bytes,
        // which outlive this local, and a later payload decode sees the repaired text.
        return decode(QByteArrayView(*repaired), &*repaired, limits);
    }
    // The owner's allocation may run past the view's end (a received message is given
    // room for reading ahead).
    std::size_t readableAfter = 0;
    // The room counts only when the view covers exactly the owner's bytes; for a part of them, the
    // space after the owner's end is not what follows the view.
    if (owner && owner->constData() == bytes.data() && owner->size() == bytes.size())
        readableAfter = PresenceFrameReader::roomAfter(*owner);
    if (auto presence = PresenceFrameReader::read(bytes, limits, readableAfter)) {
        PhoenixMessage message(std::move(presence->joinRef), std::move(presence->ref), std::move(presence->topic),
                               std::move(presence->event), AnyCodable(), SharedPayload());
        // Kept for a payload asked for later. A lobby's frame runs to megabytes, so its
        // owner's bytes are shared where they own them (raw data is copied, as it may go).
        message.m_frame = owner && owner->capacity() > 0 ? *owner : bytes.toByteArray();
        message.m_limits = limits;
        message.m_presenceCuts = presence->cuts;
        message.m_replyHead = std::move(presence->replyHead);
        message.m_presence = std::make_shared<std::variant<std::monostate, PresenceEntryMap, PresenceDiff>>();
        if (auto *state = std::get_if<PresenceEntryMap>(&presence->presence))
            *message.m_presence = std::move(*state);
        else
            *message.m_presence = std::get<PresenceDiff>(std::move(presence->presence));
        return message;
    }
    const AnyCodable frame = AnyCodable::decode(bytes, limits);
    const AnyCodable::Array *elements = frame.asArray();
    // Elements after the fifth are ignored.
    if (!elements || elements->size() < 5)
        invalidFrame(QStringLiteral("Expected an array of at least five elements"));
    const AnyCodable &payload = (*elements)[4];
    if (!payload.isObject())
        invalidFrame(QStringLiteral("Expected the payload to be an object"));
    PhoenixMessage message(readReference((*elements)[0], "join_ref"), readReference((*elements)[1], "ref"),
                           readText((*elements)[2], "topic"), readText((*elements)[3], "event"), payload,
                           SharedPayload());
    // A large frame the presence reader declined is left as the presence reader leaves
    // one, its presence read and its tree given up, so that whoever handles it (the main
    // thread) holds only what passed the bounds, not a tree of megabytes.
    if (std::size_t(bytes.size()) >= PresenceFrameReader::kSmallestReadReply)
        message.readPresenceOfPayload(owner && owner->capacity() > 0 ? *owner : bytes.toByteArray(), limits);
    return message;
}

// Moves a message from holding a tree to holding presence plus frame. Other events, and replies
// without a "state" object, return early with their tree untouched.
void PhoenixMessage::readPresenceOfPayload(QByteArray frame, const AnyCodable::DecodeLimits &limits)
{
    using Presence = std::variant<std::monostate, PresenceEntryMap, PresenceDiff>;
    PresenceCuts cuts;
    std::shared_ptr<Presence> presence;
    if (m_event == u"presence_state") {
        presence = std::make_shared<Presence>(PresenceParser::parseEntries(m_payload, &cuts));
    } else if (m_event == u"presence_diff") {
        presence = std::make_shared<Presence>(PresenceParser::parseDiff(m_payload, &cuts));
    } else if (m_event == u"phx_reply") {
        const QString responseKey = QStringLiteral("response");
        const QString stateKey = QStringLiteral("state");
        const AnyCodable::Object *response = m_payload[responseKey].asObject();
        const AnyCodable *state = response ? m_payload[responseKey].find(stateKey) : nullptr;
        if (!state || !state->isObject())
            return;
        presence = std::make_shared<Presence>(PresenceParser::parseEntries(*state, &cuts));
        // The head is the payload less the picture: {"status":"ok","response":{"state":{},"a":1}}
        // becomes {"status":"ok","response":{"a":1}}. It is built from copies, while the pointers
        // into m_payload are still valid.
        AnyCodable::Object rest = *response;
        rest.erase(stateKey);
        AnyCodable::Object head = *m_payload.asObject();
        head.insert_or_assign(responseKey, AnyCodable(std::move(rest)));
        m_replyHead = AnyCodable(std::move(head));
    } else {
        return;
    }
    m_presence = std::move(presence);
    m_presenceCuts = cuts;
    // The tree may go only now that all has been read from it. Clearing it and setting m_frame
    // belong together, as payloadValue() decodes again only when m_frame is set.
    m_payload = AnyCodable();
    m_frame = std::move(frame);
    m_limits = limits;
}

PhoenixMessage PhoenixMessage::decodeText(const QString &text, const AnyCodable::DecodeLimits &limits)
{
    // Every UTF-16 unit takes at least one UTF-8 byte: refuse before converting.
    if (text.size() > limits.maxBytes) {
        throw JsonCodingError(
            JsonCodingError::Reason::TooLarge,
            QStringLiteral("%1 characters exceed the limit of %2 bytes").arg(text.size()).arg(limits.maxBytes));
    }
    // Text that passed may still be too large as UTF-8, where "é" is one unit but two bytes;
    // decode() checks the real size.
    return decode(text.toUtf8(), limits);
}

AnyCodable::DecodeLimits PhoenixMessage::defaultLimits() noexcept
{
    AnyCodable::DecodeLimits limits;
    // Only the byte limit differs from the decoder's own defaults.
    limits.maxBytes = kMaxFrameBytes;
    return limits;
}
