#pragma once

#include "Networking/Wire/AnyCodable.h"
#include "Networking/Presence/PresenceBounds.h"
#include "Networking/Presence/PresenceDiff.h"
#include "Networking/Presence/PresenceEntry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

// One frame of the realtime channel, on the wire the JSON array
// [join_ref, ref, topic, event, payload]. References are opaque texts here; the
// channel client gives them their meaning.
class PhoenixMessage {
public:
    using Payload = AnyCodable::Object;

    // The most one received frame may carry; larger frames are refused unread.
    static constexpr qsizetype kMaxFrameBytes = 16 * 1024 * 1024;

    PhoenixMessage(std::optional<QString> joinRef, std::optional<QString> ref, QString topic, QString event,
                   Payload payload = {});

    const std::optional<QString> &joinRef() const noexcept { return m_joinRef; }
    const std::optional<QString> &ref() const noexcept { return m_ref; }
    const QString &topic() const noexcept { return m_topic; }
    const QString &event() const noexcept { return m_event; }
    const Payload &payload() const { return *payloadValue().asObject(); }
    // The same payload as one object value, for chained lookups:
    // message.payloadValue()["response"]["reason"].toString().
    const AnyCodable &payloadValue() const;

    // A received "presence_state" or "presence_diff" is read straight into presence
    // values (PresenceFrameReader; a large one the generic reader read is read into them
    // too). These hand them over, once: later calls, on this message or a copy of it, and
    // every other frame answer nothing (the payload still holds them). The generic payload
    // of such a frame is only built when asked for, which for a large frame is the cost of
    // reading it again: handlers of presence ask for presence and payloadHead() only.
    std::optional<PresenceEntryMap> takePresenceState() const;
    std::optional<PresenceDiff> takePresenceDiff() const;
    // What that reading left out to stay within PresenceBounds; nothing for other frames.
    const PresenceCuts &presenceCuts() const noexcept { return m_presenceCuts; }
    // A large reply to "sync" is read the same way: takePresenceState() hands over its
    // response's "state", and this is its payload without that state, ready at once
    // (payloadValue() reads the whole frame again). For every other frame, payloadValue().
    const AnyCodable &payloadHead() const;

    // The frame as compact UTF-8 JSON, ready to go out as one text frame. Throws
    // JsonCodingError when the payload holds a non-finite double or nests too deep.
    QByteArray encode() const;

    // Reads one received frame; text and binary frames are read alike. At least five
    // elements, later ones ignored; references string or null, topic and event
    // strings, payload an object. Throws JsonCodingError for anything else, including
    // invalid UTF-8, input beyond the limits (kMaxFrameBytes by default) and a frame beyond
    // its event's bound (FrameBounds), which is refused from its head, unread.
    static PhoenixMessage decode(QByteArrayView bytes, const AnyCodable::DecodeLimits &limits = defaultLimits());
    // The same; a message read as presence shares the bytes instead of copying them.
    static PhoenixMessage decode(const QByteArray &bytes, const AnyCodable::DecodeLimits &limits = defaultLimits());
    static PhoenixMessage decodeText(const QString &text, const AnyCodable::DecodeLimits &limits = defaultLimits());

    static AnyCodable::DecodeLimits defaultLimits() noexcept;

    // Frames are equal when their references, topic, event and payload are.
    friend bool operator==(const PhoenixMessage &lhs, const PhoenixMessage &rhs);

private:
    static PhoenixMessage decode(QByteArrayView bytes, const QByteArray *owner, const AnyCodable::DecodeLimits &limits);
    // For a large frame read as a generic tree: its presence, if it is presence or a reply
    // with a picture, read the way PresenceFrameReader reads it, the tree given up.
    void readPresenceOfPayload(QByteArray frame, const AnyCodable::DecodeLimits &limits);

    struct SharedPayload { };
    // Takes a payload already boxed as an object value without copying its members.
    PhoenixMessage(std::optional<QString> joinRef, std::optional<QString> ref, QString topic, QString event,
                   AnyCodable payload, SharedPayload);

    std::optional<QString> m_joinRef;
    std::optional<QString> m_ref;
    QString m_topic;
    QString m_event;
    // Always an object once read; for a frame read as presence, built from m_frame on
    // first use.
    mutable AnyCodable m_payload;
    mutable QByteArray m_frame;
    AnyCodable::DecodeLimits m_limits;
    std::shared_ptr<std::variant<std::monostate, PresenceEntryMap, PresenceDiff>> m_presence;
    PresenceCuts m_presenceCuts;
    std::optional<AnyCodable> m_replyHead;
};
