/*
 * Converts JSON values to and from UTF-8 text and nlohmann::json trees. decode() checks the input,
 * then lets the SAX parser drive ValueBuilder, which keeps open containers on a stack and places
 * each one in its parent when it closes. encode() and debugText() share one recursive writer,
 * strict for the first and lenient for the second. Containers sit behind shared pointers to const
 * data, null when empty, so code here reads them through asArray() and asObject(). Depth limits in
 * the builder, the writer and both tree converters bound the recursion.
 */
#include "Networking/Wire/AnyCodable.h"

#include "Networking/Wire/JsonCodingError.h"
#include "Networking/Wire/LoneSurrogates.h"

#include <QDebug>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

// Stands in for the null pointer that an empty array is stored as, so asArray() can still answer
// with a real container.
const AnyCodable::Array &emptyArray()
{
    static const AnyCodable::Array empty;
    return empty;
}

const AnyCodable::Object &emptyObject()
{
    static const AnyCodable::Object empty;
    return empty;
}

} // namespace

// Writes compact JSON straight from the value into one growing buffer, escaping as it
// goes. The strict writer refuses what JSON cannot carry; the lenient one (diagnostics)
// writes it anyway.
class AnyCodableWriter {
public:
    explicit AnyCodableWriter(bool strict)
        : m_strict(strict)
    {
    }

    QByteArray take()
    {
        // The buffer is grown ahead of need, so the unused tail is cut off here. The count is not
        // reset: a writer serves for one value.
        m_out.resize(m_used);
        return std::move(m_out);
    }

    void write(const AnyCodable &value, int depth)
    {
        switch (value.kind()) {
        case AnyCodable::Kind::Null:
            append("null");
            break;
        case AnyCodable::Kind::Bool:
            if (std::get<bool>(value.m_value))
                append("true");
            else
                append("false");
            break;
        case AnyCodable::Kind::Integer:
            writeInteger(std::get<qint64>(value.m_value));
            break;
        case AnyCodable::Kind::Double:
            writeDouble(std::get<double>(value.m_value));
            break;
        case AnyCodable::Kind::String:
            writeString(std::get<QString>(value.m_value));
            break;
        case AnyCodable::Kind::Array: {
            // When this returns false, the lenient writer has already put an ellipsis in place of
            // the whole container, so no bracket may follow.
            if (!enter(depth))
                return;
            put('[');
            bool first = true;
            for (const AnyCodable &element : *value.asArray()) {
                if (!first)
                    put(',');
                first = false;
                write(element, depth + 1);
            }
            put(']');
            break;
        }
        case AnyCodable::Kind::Object: {
            if (!enter(depth))
                return;
            put('{');
            bool first = true;
            for (const auto &[key, member] : *value.asObject()) {
                if (!first)
                    put(',');
                first = false;
                writeString(key);
                put(':');
                write(member, depth + 1);
            }
            put('}');
            break;
        }
        }
    }

private:
    // Makes room for at least `count` more bytes and returns where they go.
    char *reserve(qsizetype count)
    {
        // Growth at least doubles, so that many small writes cost few copies; the first request of
        // 4 bytes allocates 260. The pointer holds only until the next call, and the caller
        // advances m_used itself.
        if (m_out.size() - m_used < count)
            m_out.resize(std::max<qsizetype>(m_out.size() * 2, m_used + count + 256));
        return m_out.data() + m_used;
    }

    void put(char c)
    {
        *reserve(1) = c;
        ++m_used;
    }

    // N includes the literal's terminating NUL: "null" has N = 5 and four bytes are copied.
    template <qsizetype N>
    void append(const char (&text)[N])
    {
        std::memcpy(reserve(N - 1), text, N - 1);
        m_used += N - 1;
    }

    // depth counts the containers around this one; the outermost array or object is at 0.
    bool enter(int depth)
    {
        // Since the outermost container is at depth 0, exactly kMaxDepth nested ones are allowed.
        if (depth < AnyCodable::kMaxDepth)
            return true;
        if (m_strict) {
            throw JsonCodingError(JsonCodingError::Reason::TooDeep,
                                  QStringLiteral("Value nested deeper than %1 levels").arg(AnyCodable::kMaxDepth));
        }
        append("\xE2\x80\xA6"); // …
        return false;
    }

    void writeInteger(qint64 number)
    {
        // The longest value, -9223372036854775808, takes 20 characters, so 24 suffice.
        char *out = reserve(24);
        m_used += std::to_chars(out, out + 24, number).ptr - out;
    }

    void writeDouble(double number)
    {
        // JSON has no notation for infinities or NaN, hence the error in strict mode.
        if (!std::isfinite(number)) {
            if (m_strict) {
                throw JsonCodingError(JsonCodingError::Reason::NonFiniteNumber,
                                      QStringLiteral("Unable to encode %1 directly in JSON").arg(number));
            }
            if (std::isnan(number))
                append("nan");
            else if (number > 0)
                append("inf");
            else
                append("-inf");
            return;
        }
        // The conversion may use 46 of the 48 bytes; the other two are kept for the ".0" below.
        // The value 3.0 comes out as "3" and becomes "3.0", while "1e+30" stays as it is.
        char *out = reserve(48);
        char *end = std::to_chars(out, out + 46, number).ptr;
        // The shortest form of a whole double has neither fraction nor exponent; without
        // one it would read back as an integer.
        if (std::none_of(out, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; })) {
            *end++ = '.';
            *end++ = '0';
        }
        m_used += end - out;
    }

    void writeString(const QString &text)
    {
        static constexpr char kHex[] = "0123456789abcdef";
        const char16_t *units = reinterpret_cast<const char16_t *>(text.constData());
        const qsizetype count = text.size();
        // Six bytes per unit covers the longest escape and every UTF-8 sequence.
        char *const start = reserve(count * 6 + 2);
        // Writing goes through a bare pointer without further checks, so the one reservation above
        // must cover the whole text, quotes included. Nothing in the loop may call reserve(),
        // which could move the buffer.
        char *out = start;
        *out++ = '"';
        for (qsizetype i = 0; i < count; ++i) {
            char32_t c = units[i];
            if (c < 0x80) {
                switch (c) {
                case '"':
                    *out++ = '\\';
                    *out++ = '"';
                    break;
                case '\\':
                    *out++ = '\\';
                    *out++ = '\\';
                    break;
                // JSON permits this escape without requiring it. A reader gets the same text, but
                // the bytes differ from those of a writer that leaves the slash alone.
                case '/':
                    *out++ = '\\';
                    *out++ = '/';
                    break;
                case '\b':
                    *out++ = '\\';
                    *out++ = 'b';
                    break;
                case '\f':
                    *out++ = '\\';
                    *out++ = 'f';
                    break;
                case '\n':
                    *out++ = '\\';
                    *out++ = 'n';
                    break;
                case '\r':
                    *out++ = '\\';
                    *out++ = 'r';
                    break;
                case '\t':
                    *out++ = '\\';
                    *out++ = 't';
                    break;
                default:
                    if (c < 0x20) {
                        std::memcpy(out, "\\u00", 4);
                        out += 4;
                        *out++ = kHex[c >> 4];
                        *out++ = kHex[c & 0xF];
                    } else {
                        *out++ = static_cast<char>(c);
                    }
                }
                continue;
            }
            if (c >= 0xD800 && c <= 0xDFFF) {
                // A lone surrogate has no UTF-8 form; it goes out as the replacement character.
                const bool pairs = c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
                if (pairs) {
                    // The pair 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The second
                    // unit is used up here, so the index skips it.
                    c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                    ++i;
                } else {
                    c = 0xFFFD;
                }
            }
            // Two, three or four UTF-8 bytes, by size: U+00E9 goes out as 0xC3 0xA9, and the
            // replacement character takes three.
            if (c < 0x800) {
                *out++ = static_cast<char>(0xC0 | (c >> 6));
                *out++ = static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                *out++ = static_cast<char>(0xE0 | (c >> 12));
                *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                *out++ = static_cast<char>(0x80 | (c & 0x3F));
            } else {
                *out++ = static_cast<char>(0xF0 | (c >> 18));
                *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                *out++ = static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        *out++ = '"';
        m_used += out - start;
    }

    const bool m_strict;
    QByteArray m_out;
    // Bytes written so far; m_out.size() is the room, not the length of the text.
    qsizetype m_used = 0;
};

namespace {

// Builds values straight from the parser's events. The parser itself keeps its own
// nesting on the heap; this builder refuses to go deeper than the limit, so nothing
// that later walks the value recursively can run out of stack.
class ValueBuilder {
public:
    using json = nlohmann::json;

    explicit ValueBuilder(const AnyCodable::DecodeLimits &limits)
        : m_limits(limits)
    {
    }

    // A handler that returns false makes the parser stop, and sax_parse() then returns false as
    // well.
    bool null() { return add(AnyCodable()); }
    bool boolean(bool value) { return add(AnyCodable(value)); }
    // From text, the parser reports whole numbers here only when they have a minus sign; the
    // others come to number_unsigned(), and those beyond 64 bits to number_float().
    bool number_integer(json::number_integer_t value) { return add(AnyCodable(static_cast<qint64>(value))); }
    bool number_unsigned(json::number_unsigned_t value) { return add(AnyCodable(value)); }
    bool number_float(json::number_float_t value, const json::string_t &) { return add(AnyCodable(value)); }
    bool string(json::string_t &value) { return add(AnyCodable(QString::fromStdString(value))); }
    // JSON text has no binary values; the parser's interface demands the handler all the same.
    bool binary(json::binary_t &) { return fail(JsonCodingError::Reason::Malformed, QStringLiteral("Binary value")); }

    bool start_object(std::size_t) { return open(true); }
    bool key(json::string_t &key)
    {
        // The key waits in the innermost open object until place() is called with its value, which
        // may be a whole container closed much later.
        m_stack.back().key = internedKey(key);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &error)
    {
        return fail(JsonCodingError::Reason::Malformed, QString::fromUtf8(error.what()));
    }

    // Moves the value out, so it can be taken once, and is meaningful only after a parse that
    // succeeded.
    AnyCodable takeResult() { return std::move(m_result); }
    // Set when the parse stopped early.
    const std::optional<JsonCodingError> &error() const { return m_error; }

private:
    // An array or object still open. Only the list that matches isObject is filled, and key holds
    // the name whose value is still to come.
    struct Container {
        bool isObject;
        AnyCodable::Array elements;
        AnyCodable::Object members;
        QString key;
    };

    // Payloads repeat the same few keys in every record ("metas", "name", "pomo" …).
    // Sharing one QString per distinct short key saves an allocation per member, in
    // reading and again in freeing. Long or numerous distinct keys (user ids) are not
    // worth keeping.
    QString internedKey(const std::string &key)
    {
        static constexpr std::size_t kMaxKeyLength = 32;
        static constexpr std::size_t kMaxKeys = 512;
        // The length is counted in UTF-8 bytes, not characters.
        if (key.size() > kMaxKeyLength)
            return QString::fromStdString(key);
        if (const auto it = m_keys.find(key); it != m_keys.end())
            return it->second;
        QString text = QString::fromStdString(key);
        // Once 512 keys are stored, those keep being shared and any new one gets its own string on
        // each use. The returned copy shares its data with the stored one, as QString does.
        if (m_keys.size() < kMaxKeys)
            m_keys.emplace(key, text);
        return text;
    }

    bool count()
    {
        // Containers count as well as scalars, and count when they open: [1,2] makes three values.
        if (++m_values <= m_limits.maxValues)
            return true;
        return fail(JsonCodingError::Reason::TooManyValues,
                    QStringLiteral("More than %1 values").arg(m_limits.maxValues));
    }

    bool open(bool isObject)
    {
        if (!count())
            return false;
        // The stack holds the containers already open. With a limit of 2, [[1]] passes and the
        // third bracket of [[[1]]] is refused before anything is pushed.
        if (static_cast<qsizetype>(m_stack.size()) >= m_limits.maxDepth) {
            return fail(JsonCodingError::Reason::TooDeep,
                        QStringLiteral("Nested deeper than %1 levels").arg(m_limits.maxDepth));
        }
        m_stack.push_back(Container{isObject, {}, {}, {}});
        return true;
    }

    bool close()
    {
        // The container must leave the stack before place() runs, because place() takes the top
        // for the parent. In {"a":[1]} the closed array is popped first and then lands under "a"
        // in the object.
        Container container = std::move(m_stack.back());
        m_stack.pop_back();
        return place(container.isObject ? AnyCodable(std::move(container.members))
                                        : AnyCodable(std::move(container.elements)));
    }

    bool add(AnyCodable value)
    {
        if (!count())
            return false;
        return place(std::move(value));
    }

    bool place(AnyCodable value)
    {
        // With no container open, the value is the document itself.
        if (m_stack.empty()) {
            m_result = std::move(value);
            return true;
        }
        Container &top = m_stack.back();
        // A repeated key overwrites the earlier member, so {"a":1,"a":2} gives 2. The end of the
        // map is only a hint for where to insert.
        if (top.isObject)
            top.members.insert_or_assign(top.members.end(), std::move(top.key), std::move(value));
        else
            top.elements.push_back(std::move(value));
        return true;
    }

    bool fail(JsonCodingError::Reason reason, QString description)
    {
        // The first error is the cause and is kept; a later one does not replace it.
        if (!m_error)
            m_error.emplace(reason, std::move(description));
        return false;
    }

    const AnyCodable::DecodeLimits m_limits;
    std::vector<Container> m_stack;
    std::unordered_map<std::string, QString> m_keys;
    qsizetype m_values = 0;
    AnyCodable m_result;
    std::optional<JsonCodingError> m_error;
};

// Recurses once per container level and throws at the same depth as the strict writer. The scalar
// cases rely on AnyCodable's implicit constructors.
AnyCodable fromJsonAt(const nlohmann::json &json, int depth)
{
    using value_t = nlohmann::json::value_t;
    switch (json.type()) {
    case value_t::boolean:
        return json.get<bool>();
    case value_t::number_integer:
        return json.get<nlohmann::json::number_integer_t>();
    case value_t::number_unsigned:
        return json.get<nlohmann::json::number_unsigned_t>();
    case value_t::number_float:
        return json.get<double>();
    case value_t::string:
        return QString::fromStdString(json.get_ref<const std::string &>());
    case value_t::array: {
        if (depth >= AnyCodable::kMaxDepth)
            throw JsonCodingError(JsonCodingError::Reason::TooDeep, QStringLiteral("Value nested too deep"));
        AnyCodable::Array elements;
        elements.reserve(json.size());
        for (const auto &element : json)
            elements.push_back(fromJsonAt(element, depth + 1));
        return elements;
    }
    case value_t::object: {
        if (depth >= AnyCodable::kMaxDepth)
            throw JsonCodingError(JsonCodingError::Reason::TooDeep, QStringLiteral("Value nested too deep"));
        AnyCodable::Object members;
        for (const auto &[key, member] : json.items())
            members.insert_or_assign(QString::fromStdString(key), fromJsonAt(member, depth + 1));
        return members;
    }
    // Binary and discarded nodes have no counterpart in AnyCodable and become null.
    case value_t::null:
    case value_t::binary:
    case value_t::discarded:
        break;
    }
    return {};
}

// The optionals and pointers below are dereferenced without a check, because kind() has already
// settled which alternative is held.
nlohmann::json toJsonAt(const AnyCodable &value, int depth)
{
    switch (value.kind()) {
    case AnyCodable::Kind::Null:
        return nullptr;
    case AnyCodable::Kind::Bool:
        return *value.toBool();
    case AnyCodable::Kind::Integer:
        return static_cast<nlohmann::json::number_integer_t>(*value.toInt64());
    case AnyCodable::Kind::Double: {
        const double number = *value.toDouble();
        // nlohmann::json would accept such a number and write it as null when dumped, so it is
        // refused here, as in encode().
        if (!std::isfinite(number)) {
            throw JsonCodingError(JsonCodingError::Reason::NonFiniteNumber,
                                  QStringLiteral("Unable to encode %1 directly in JSON").arg(number));
        }
        return number;
    }
    case AnyCodable::Kind::String:
        return value.toString()->toStdString();
    case AnyCodable::Kind::Array: {
        if (depth >= AnyCodable::kMaxDepth)
            throw JsonCodingError(JsonCodingError::Reason::TooDeep, QStringLiteral("Value nested too deep"));
        nlohmann::json array = nlohmann::json::array();
        for (const AnyCodable &element : *value.asArray())
            array.push_back(toJsonAt(element, depth + 1));
        return array;
    }
    case AnyCodable::Kind::Object: {
        if (depth >= AnyCodable::kMaxDepth)
            throw JsonCodingError(JsonCodingError::Reason::TooDeep, QStringLiteral("Value nested too deep"));
        nlohmann::json object = nlohmann::json::object();
        for (const auto &[key, member] : *value.asObject())
            object[key.toStdString()] = toJsonAt(member, depth + 1);
        return object;
    }
    }
    return nullptr;
}

} // namespace

// An empty array is stored as a null pointer and costs no allocation. It still counts as an array,
// because the variant holds the array alternative. Copies of a filled one share the same immutable
// container.
AnyCodable::AnyCodable(Array value)
    : m_value(value.empty() ? std::shared_ptr<const Array>() : std::make_shared<const Array>(std::move(value)))
{
}

AnyCodable::AnyCodable(Object value)
    : m_value(value.empty() ? std::shared_ptr<const Object>() : std::make_shared<const Object>(std::move(value)))
{
}

std::optional<bool> AnyCodable::toBool() const noexcept
{
    if (const bool *value = std::get_if<bool>(&m_value))
        return *value;
    return std::nullopt;
}

std::optional<qint64> AnyCodable::toInt64() const noexcept
{
    if (const qint64 *value = std::get_if<qint64>(&m_value))
        return *value;
    return std::nullopt;
}

std::optional<double> AnyCodable::toDouble() const noexcept
{
    if (const double *value = std::get_if<double>(&m_value))
        return *value;
    return std::nullopt;
}

std::optional<QString> AnyCodable::toString() const
{
    if (const QString *value = std::get_if<QString>(&m_value))
        return *value;
    return std::nullopt;
}

// Accepts both number kinds. Integers beyond 2^53 may be rounded: 9007199254740993 becomes
// 9007199254740992.
std::optional<double> AnyCodable::toNumber() const noexcept
{
    if (const qint64 *value = std::get_if<qint64>(&m_value))
        return static_cast<double>(*value);
    return toDouble();
}

// Null means "not an array"; an empty array gives a pointer to an empty container. For a filled
// one, the pointer is good only while some value still shares the container.
const AnyCodable::Array *AnyCodable::asArray() const noexcept
{
    if (const auto *array = std::get_if<std::shared_ptr<const Array>>(&m_value))
        return *array ? array->get() : &emptyArray();
    return nullptr;
}

const AnyCodable::Object *AnyCodable::asObject() const noexcept
{
    if (const auto *object = std::get_if<std::shared_ptr<const Object>>(&m_value))
        return *object ? object->get() : &emptyObject();
    return nullptr;
}

// A missing key and a value that is not an object both give the shared null, so lookups can be
// chained without checks. To tell a missing member from one that is null, use find().
const AnyCodable &AnyCodable::operator[](const QString &key) const
{
    const AnyCodable *member = find(key);
    return member ? *member : null();
}

const AnyCodable *AnyCodable::find(const QString &key) const
{
    const Object *object = asObject();
    if (!object)
        return nullptr;
    const auto it = object->find(key);
    return it == object->end() ? nullptr : &it->second;
}

const AnyCodable &AnyCodable::at(qsizetype index) const
{
    const Array *array = asArray();
    // The sign is tested before the index is cast to an unsigned type, where a negative one would
    // turn huge.
    if (!array || index < 0 || index >= static_cast<qsizetype>(array->size()))
        return null();
    return (*array)[static_cast<std::size_t>(index)];
}

// Scalars have size 0, strings included.
qsizetype AnyCodable::size() const noexcept
{
    if (const Array *array = asArray())
        return static_cast<qsizetype>(array->size());
    if (const Object *object = asObject())
        return static_cast<qsizetype>(object->size());
    return 0;
}

const AnyCodable &AnyCodable::null() noexcept
{
    // One static instance, so the references that operator[] and at() return for a missing value
    // do not dangle.
    static const AnyCodable value;
    return value;
}

QByteArray AnyCodable::encode() const
{
    AnyCodableWriter writer(true);
    writer.write(*this, 0);
    return writer.take();
}

AnyCodable AnyCodable::decode(QByteArrayView utf8)
{
    return decode(utf8, DecodeLimits());
}

AnyCodable AnyCodable::decode(QByteArrayView utf8, const DecodeLimits &limits)
{
    // Checked first, so oversized input costs neither a repair nor a parse.
    if (utf8.size() > limits.maxBytes) {
        throw JsonCodingError(JsonCodingError::Reason::TooLarge,
                              QStringLiteral("%1 bytes exceed the limit of %2").arg(utf8.size()).arg(limits.maxBytes));
    }
    // The repaired copy passes through all checks again, the size limit included. The recursion
    // ends because the repair must leave no lone surrogate behind.
    if (const std::optional<QByteArray> repaired = withLoneSurrogatesReplaced(utf8))
        return decode(QByteArrayView(*repaired), limits);
    // An empty view may have a null pointer, so the search below is skipped for it; the parser
    // then reports the empty input as malformed.
    const char *begin = utf8.data();
    // The parser takes a NUL byte for the end of the input and would accept "[1]\0junk".
    // No valid JSON holds a raw NUL (inside texts it must be escaped).
    if (const void *nul = utf8.isEmpty() ? nullptr : std::memchr(begin, '\0', static_cast<std::size_t>(utf8.size()))) {
        throw JsonCodingError(
            JsonCodingError::Reason::Malformed,
            QStringLiteral("Unescaped NUL byte at offset %1").arg(static_cast<const char *>(nul) - begin));
    }
    ValueBuilder builder(limits);
    // The parser runs in its default strict mode, so anything but whitespace after the first value
    // is an error.
    const bool parsed = nlohmann::json::sax_parse(begin, begin + utf8.size(), &builder);
    if (!parsed) {
        // The builder's own error says which limit or syntax rule was broken; the general one
        // below is the fallback.
        if (builder.error())
            throw *builder.error();
        throw JsonCodingError(JsonCodingError::Reason::Malformed, QStringLiteral("Unreadable JSON"));
    }
    return builder.takeResult();
}

nlohmann::json AnyCodable::toJson() const
{
    return toJsonAt(*this, 0);
}

AnyCodable AnyCodable::fromJson(const nlohmann::json &json)
{
    return fromJsonAt(json, 0);
}

QString AnyCodable::debugText() const
{
    // The lenient writer does not throw for infinities, NaN or deep nesting, so such values can
    // still be printed. The result is therefore not always valid JSON.
    AnyCodableWriter writer(false);
    writer.write(*this, 0);
    return QString::fromUtf8(writer.take());
}

bool operator==(const AnyCodable &lhs, const AnyCodable &rhs) noexcept
{
    // Kinds must match, so the integer 1 and the double 1.0 are not equal.
    if (lhs.kind() != rhs.kind())
        return false;
    switch (lhs.kind()) {
    // Comparing the variants would compare the shared pointers, that is, addresses; containers are
    // therefore compared by content. The pointer test spares the walk for copies that share one
    // container, and makes them equal even when they hold a NaN.
    case AnyCodable::Kind::Array: {
        const AnyCodable::Array *left = lhs.asArray();
        const AnyCodable::Array *right = rhs.asArray();
        return left == right || *left == *right;
    }
    case AnyCodable::Kind::Object: {
        const AnyCodable::Object *left = lhs.asObject();
        const AnyCodable::Object *right = rhs.asObject();
        return left == right || *left == *right;
    }
    default:
        return lhs.m_value == rhs.m_value;
    }
}

QDebug operator<<(QDebug debug, const AnyCodable &value)
{
    // Restores the stream's quoting and spacing on return, so the two switches below do not affect
    // what the caller prints next.
    QDebugStateSaver saver(debug);
    debug.noquote().nospace() << "AnyCodable(" << value.debugText() << ')';
    return debug;
}
