#include "Networking/Channel/PhoenixMessage.h"

#include "Networking/Channel/JsonCodingError.h"

namespace {

[[noreturn]] void invalidFrame(const QString &description)
{
    throw JsonCodingError(JsonCodingError::Reason::InvalidFrame, description);
}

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

PhoenixMessage::PhoenixMessage(std::optional<QString> joinRef, std::optional<QString> ref, QString topic,
                               QString event, Payload payload)
    : PhoenixMessage(std::move(joinRef), std::move(ref), std::move(topic), std::move(event),
                     AnyCodable(std::move(payload)), SharedPayload())
{
}

PhoenixMessage::PhoenixMessage(std::optional<QString> joinRef, std::optional<QString> ref, QString topic,
                               QString event, AnyCodable payload, SharedPayload)
    : m_joinRef(std::move(joinRef))
    , m_ref(std::move(ref))
    , m_topic(std::move(topic))
    , m_event(std::move(event))
    , m_payload(std::move(payload))
{
}

QByteArray PhoenixMessage::encode() const
{
    const AnyCodable frame(AnyCodable::Array{nullable(m_joinRef), nullable(m_ref), m_topic, m_event, m_payload});
    return frame.encode();
}

PhoenixMessage PhoenixMessage::decode(QByteArrayView bytes, const AnyCodable::DecodeLimits &limits)
{
    const AnyCodable frame = AnyCodable::decode(bytes, limits);
    const AnyCodable::Array *elements = frame.asArray();
    if (!elements || elements->size() < 5)
        invalidFrame(QStringLiteral("Expected an array of at least five elements"));
    const AnyCodable &payload = (*elements)[4];
    if (!payload.isObject())
        invalidFrame(QStringLiteral("Expected the payload to be an object"));
    return PhoenixMessage(readReference((*elements)[0], "join_ref"), readReference((*elements)[1], "ref"),
                          readText((*elements)[2], "topic"), readText((*elements)[3], "event"), payload, SharedPayload());
}

PhoenixMessage PhoenixMessage::decodeText(const QString &text, const AnyCodable::DecodeLimits &limits)
{
    // Every UTF-16 unit takes at least one UTF-8 byte: refuse before converting.
    if (text.size() > limits.maxBytes) {
        throw JsonCodingError(JsonCodingError::Reason::TooLarge,
                              QStringLiteral("%1 characters exceed the limit of %2 bytes")
                                  .arg(text.size())
                                  .arg(limits.maxBytes));
    }
    return decode(QByteArrayView(text.toUtf8()), limits);
}

AnyCodable::DecodeLimits PhoenixMessage::defaultLimits() noexcept
{
    AnyCodable::DecodeLimits limits;
    limits.maxBytes = kMaxFrameBytes;
    return limits;
}
