#include "Networking/Presence/PresenceFrameReader.h"

#include "Networking/Presence/PresenceReading.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

bool isAscii(std::string_view bytes)
{
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if (word & 0x8080808080808080u)
            return false;
    }
    for (; i < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return false;
    }
    return true;
}

// Ids, names and refs are nearly always short ASCII, which reads the same as Latin-1:
// that conversion skips the decoder's bookkeeping, a measurable share of a large lobby.
QString text(std::string_view utf8)
{
    if (!utf8.empty() && isAscii(utf8))
        return QString::fromLatin1(utf8.data(), qsizetype(utf8.size()));
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// Texts that recur across the records of one frame (status words, task labels), each
// converted once and then shared. Holds a few: a frame repeats only a handful of them,
// and a text that never recurs costs one comparison per slot.
class RepeatedTexts {
public:
    QString text(std::string_view utf8)
    {
        for (std::size_t i = 0; i < m_count; ++i) {
            if (m_known[i].utf8 == utf8)
                return m_known[i].text;
        }
        QString converted = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        if (m_count < m_known.size() && utf8.size() <= kLongest)
            m_known[m_count++] = Known{utf8, converted};
        return converted;
    }

private:
    static constexpr std::size_t kLongest = 64;
    struct Known {
        std::string_view utf8; // into the parsed document, which outlives the reading
        QString text;
    };
    std::array<Known, 16> m_known{};
    std::size_t m_count = 0;
};

// A parsed JSON value as PresenceReading reads it; a view of nothing reads as null.
class DomView {
public:
    DomView() = default;
    DomView(element value, RepeatedTexts *texts)
        : m_value(value)
        , m_texts(texts)
        , m_present(true)
    {
    }

    bool isObject() const { return is(element_type::OBJECT); }
    bool isString() const { return is(element_type::STRING); }
    std::optional<QString> toString() const
    {
        if (!isString())
            return std::nullopt;
        return text(std::string_view(m_value));
    }
    std::optional<QString> toRepeatedString() const
    {
        if (!isString())
            return std::nullopt;
        return m_texts->text(std::string_view(m_value));
    }
    std::optional<QDateTime> toInstant() const
    {
        if (!isString())
            return std::nullopt;
        // A date is ASCII and is read in place; anything else goes the long way.
        const std::string_view utf8(m_value);
        if (isAscii(utf8))
            return InternetDateTime::parse(QLatin1StringView(utf8.data(), qsizetype(utf8.size())));
        return InternetDateTime::parse(text(utf8));
    }
    // Only integers within the signed range: a larger one is a double to the generic
    // reader too.
    std::optional<qint64> toInt64() const
    {
        if (!is(element_type::INT64))
            return std::nullopt;
        return qint64(int64_t(m_value));
    }
    std::optional<bool> toBool() const
    {
        if (!is(element_type::BOOL))
            return std::nullopt;
        return bool(m_value);
    }
    qsizetype size() const
    {
        if (is(element_type::ARRAY))
            return qsizetype(simdjson::dom::array(m_value).size());
        if (isObject())
            return qsizetype(simdjson::dom::object(m_value).size());
        return 0;
    }

    template <typename F>
    void forEachMember(F &&f) const
    {
        if (!isObject())
            return;
        for (const simdjson::dom::key_value_pair field : simdjson::dom::object(m_value))
            f(field.key, DomView(field.value, m_texts));
    }
    template <typename F>
    void forEachElement(F &&f) const
    {
        if (!is(element_type::ARRAY))
            return;
        for (const element value : simdjson::dom::array(m_value))
            f(DomView(value, m_texts));
    }
    bool allObjects() const
    {
        if (!is(element_type::ARRAY))
            return false;
        for (const element value : simdjson::dom::array(m_value)) {
            if (value.type() != element_type::OBJECT)
                return false;
        }
        return true;
    }

    static bool keyEquals(std::string_view key, std::string_view ascii) { return key == ascii; }
    static QString keyText(std::string_view key) { return text(key); }

private:
    bool is(element_type type) const { return m_present && m_value.type() == type; }

    element m_value;
    RepeatedTexts *m_texts = nullptr;
    bool m_present = false;
};

// Values in the document, counted as the generic reader counts them (every scalar,
// array and object), stopping once past `limit`.
qsizetype countValues(element value, qsizetype limit, qsizetype counted = 0)
{
    ++counted;
    if (value.type() == element_type::ARRAY) {
        for (const element child : simdjson::dom::array(value)) {
            if (counted > limit)
                break;
            counted = countValues(child, limit, counted);
        }
    } else if (value.type() == element_type::OBJECT) {
        for (const simdjson::dom::key_value_pair field : simdjson::dom::object(value)) {
            if (counted > limit)
                break;
            counted = countValues(field.value, limit, counted);
        }
    }
    return counted;
}

// Frames up to this size are parsed by one parser per thread that keeps its buffers from
// frame to frame. A lobby snapshot needs buffers several times its text; allocated
// afresh for each one, they cost the allocator's large-block path and a page fault per
// page first touched, which made up a large and uneven share of reading a snapshot.
// What is kept is bounded by the largest frame read, up to this size.
constexpr std::size_t kKeptParserCapacity = std::size_t(8) << 20;

simdjson::dom::parser &keptParser()
{
    thread_local simdjson::dom::parser parser;
    return parser;
}

// The last member named `key` of an object, as a generic tree reads a repeated key.
std::optional<element> lastMember(element object, std::string_view key)
{
    std::optional<element> found;
    if (object.type() != element_type::OBJECT)
        return found;
    for (const simdjson::dom::key_value_pair field : simdjson::dom::object(object)) {
        if (field.key == key)
            found = field.value;
    }
    return found;
}

// A value as the generic reader builds it. Nothing when it holds a number the two
// readers could read differently (a double, or beyond 64 bits): the generic reader then
// reads the frame. `without` names a member left out of an object.
std::optional<AnyCodable> treeOf(element value, std::string_view without = {})
{
    switch (value.type()) {
    case element_type::NULL_VALUE:
        return AnyCodable();
    case element_type::BOOL:
        return AnyCodable(bool(value));
    case element_type::INT64:
        return AnyCodable(qint64(int64_t(value)));
    case element_type::STRING:
        return AnyCodable(text(std::string_view(value)));
    case element_type::ARRAY: {
        AnyCodable::Array elements;
        for (const element child : simdjson::dom::array(value)) {
            std::optional<AnyCodable> read = treeOf(child);
            if (!read)
                return std::nullopt;
            elements.push_back(*std::move(read));
        }
        return AnyCodable(std::move(elements));
    }
    case element_type::OBJECT: {
        AnyCodable::Object members;
        for (const simdjson::dom::key_value_pair field : simdjson::dom::object(value)) {
            if (!without.empty() && field.key == without)
                continue;
            std::optional<AnyCodable> read = treeOf(field.value);
            if (!read)
                return std::nullopt;
            members.insert_or_assign(text(field.key), *std::move(read));
        }
        return AnyCodable(std::move(members));
    }
    default:
        return std::nullopt;
    }
}

// A reply's payload as the generic reader builds it, but for its response's "state".
std::optional<AnyCodable> replyHeadOf(element payload)
{
    AnyCodable::Object members;
    for (const simdjson::dom::key_value_pair field : simdjson::dom::object(payload)) {
        std::optional<AnyCodable> read = treeOf(field.value, field.key == "response" ? "state" : "");
        if (!read)
            return std::nullopt;
        members.insert_or_assign(text(field.key), *std::move(read));
    }
    return AnyCodable(std::move(members));
}

std::optional<std::optional<QString>> reference(element value)
{
    if (value.is_null())
        return std::optional<QString>();
    if (value.type() == element_type::STRING)
        return std::optional<QString>(text(std::string_view(value)));
    return std::nullopt;
}

} // namespace

const std::size_t PresenceFrameReader::kReadAhead = simdjson::SIMDJSON_PADDING;

std::size_t PresenceFrameReader::roomAfter(const QByteArray &bytes)
{
    // capacity() counts from the allocation's start, which may lie before the data (a
    // removal at the front moves the data pointer); only the array's data pointer tells
    // the room after it. Reading it detaches nothing.
    return std::size_t(std::max<qsizetype>(const_cast<QByteArray &>(bytes).data_ptr().freeSpaceAtEnd(), 0));
}

std::optional<PresenceFrameReader::Frame> PresenceFrameReader::read(QByteArrayView bytes,
                                                                    const AnyCodable::DecodeLimits &limits,
                                                                    std::size_t readableAfter,
                                                                    std::size_t smallestReply)
{
    // Cheap refusals first: anything that is not a presence event or a large reply with
    // a state goes to the generic reader without a second parse of the whole text.
    const bool maybeReply = std::size_t(bytes.size()) >= smallestReply && bytes.contains("\"state\"");
    if (bytes.size() > limits.maxBytes || limits.maxDepth < 2
        || !(maybeReply || bytes.contains("\"presence_state\"") || bytes.contains("\"presence_diff\"")))
        return std::nullopt;

    // Declining one level early keeps every refusal for depth with the generic reader,
    // whose way of counting levels is the one that counts.
    const std::size_t size = std::size_t(bytes.size());
    const std::size_t depth = std::size_t(limits.maxDepth - 1);
    std::optional<simdjson::dom::parser> ownParser;
    simdjson::dom::parser &parser = size <= kKeptParserCapacity ? keptParser() : ownParser.emplace();
    if ((parser.capacity() < size || parser.max_depth() != depth)
        && parser.allocate(std::max(parser.capacity(), size), depth) != simdjson::SUCCESS)
        return std::nullopt;
    // Without room to read ahead the parser copies the text into padded storage of its
    // own, kept with it: a lobby's frame is megabytes more held for good.
    const bool copy = readableAfter < kReadAhead;
    element frame;
    if (parser.parse(bytes.data(), size, copy).get(frame) != simdjson::SUCCESS || frame.type() != element_type::ARRAY)
        return std::nullopt;
    // Every value takes at least one byte, so only a large frame can hold too many.
    if (bytes.size() > limits.maxValues && countValues(frame, limits.maxValues) > limits.maxValues)
        return std::nullopt;

    const simdjson::dom::array elements(frame);
    if (elements.size() < 5)
        return std::nullopt;
    element parts[5];
    std::size_t index = 0;
    for (const element value : elements) {
        if (index == 5)
            break;
        parts[index++] = value;
    }
    const auto joinRef = reference(parts[0]);
    const auto ref = reference(parts[1]);
    if (!joinRef || !ref || parts[2].type() != element_type::STRING || parts[3].type() != element_type::STRING
        || parts[4].type() != element_type::OBJECT)
        return std::nullopt;

    const std::string_view event(parts[3]);
    Frame result{*joinRef, *ref, text(std::string_view(parts[2])), text(event), PresenceEntryMap(), {}, {}};
    RepeatedTexts texts;
    if (event == "presence_state") {
        result.presence = PresenceReading::entries(DomView(parts[4], &texts), result.cuts);
    } else if (event == "presence_diff") {
        result.presence = PresenceReading::diff(DomView(parts[4], &texts), result.cuts);
    } else if (event == "phx_reply" && maybeReply) {
        const std::optional<element> response = lastMember(parts[4], "response");
        const std::optional<element> state = response ? lastMember(*response, "state") : std::nullopt;
        if (!state || state->type() != element_type::OBJECT)
            return std::nullopt;
        result.replyHead = replyHeadOf(parts[4]);
        if (!result.replyHead)
            return std::nullopt;
        result.presence = PresenceReading::entries(DomView(*state, &texts), result.cuts);
    } else {
        return std::nullopt;
    }
    return result;
}
