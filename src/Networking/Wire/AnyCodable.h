#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <concepts>
#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

class QDebug;

// One JSON value of a channel payload: null, boolean, 64-bit integer, double, text,
// array or object. The kinds never blur into each other: an integer is not a double,
// a boolean is not an integer and "12" is text, so a reader that accepts an id as
// number or text asks for both.
//
// Texts are QString, as everywhere else in the application. Arrays and objects are
// immutable once built and shared between copies, so copying a large payload is cheap.
// Object keys are unique and ordered by key; when received JSON repeats a key, the
// last value wins.
//
// Only the seven kinds can be stored: a date, a UUID or a pointer does not convert and
// must be turned into text or a number by the sender. Narrower integers and floats are
// widened exactly; an unsigned value above the 64-bit signed range becomes a double, as
// it does when read from JSON.
class AnyCodable {
public:
    enum class Kind { Null, Bool, Integer, Double, String, Array, Object };

    using Array = std::vector<AnyCodable>;
    using Object = std::map<QString, AnyCodable>;

    // Bounds on what one read may build, so that hostile input costs bounded memory
    // and bounded stack (the writer, comparison and destruction recurse per level).
    struct DecodeLimits {
        qsizetype maxBytes = 16 * 1024 * 1024;
        int maxDepth = 128;
        qsizetype maxValues = 2'000'000;
    };
    // Values nested deeper than this are refused by the writer too.
    static constexpr int kMaxDepth = 128;

    AnyCodable() noexcept = default;
    AnyCodable(std::nullptr_t) noexcept { }
    AnyCodable(bool value) noexcept
        : m_value(value)
    {
    }
    // clang-format off
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, wchar_t>
                 && !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t>)
    AnyCodable(T value) noexcept
    {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(qint64)) {
            if (value > static_cast<T>(std::numeric_limits<qint64>::max())) {
                m_value = static_cast<double>(value);
                return;
            }
        }
        m_value = static_cast<qint64>(value);
    }
    // clang-format on
    template <std::floating_point T>
    AnyCodable(T value) noexcept
        : m_value(static_cast<double>(value))
    {
    }
    AnyCodable(QString value) noexcept
        : m_value(std::move(value))
    {
    }
    AnyCodable(const char *utf8)
        : m_value(QString::fromUtf8(utf8))
    {
    }
    AnyCodable(Array value);
    AnyCodable(Object value);
    // Keeps arbitrary pointers from quietly becoming booleans.
    template <typename T>
    AnyCodable(T *) = delete;

    Kind kind() const noexcept { return static_cast<Kind>(m_value.index()); }
    bool isNull() const noexcept { return kind() == Kind::Null; }
    bool isBool() const noexcept { return kind() == Kind::Bool; }
    bool isInteger() const noexcept { return kind() == Kind::Integer; }
    bool isDouble() const noexcept { return kind() == Kind::Double; }
    bool isString() const noexcept { return kind() == Kind::String; }
    bool isArray() const noexcept { return kind() == Kind::Array; }
    bool isObject() const noexcept { return kind() == Kind::Object; }

    // Each reads exactly its own kind and is empty for every other.
    std::optional<bool> toBool() const noexcept;
    std::optional<qint64> toInt64() const noexcept;
    std::optional<double> toDouble() const noexcept;
    std::optional<QString> toString() const;
    // The one lenient reader: an integer or a double, as a double.
    std::optional<double> toNumber() const noexcept;
    // Null unless the value is of that kind; the pointee lives as long as this value.
    const Array *asArray() const noexcept;
    const Object *asObject() const noexcept;

    // Object member by key: the null value when absent or when this is no object.
    // find() tells a member holding null from a missing one.
    const AnyCodable &operator[](const QString &key) const;
    const AnyCodable *find(const QString &key) const;
    bool contains(const QString &key) const { return find(key) != nullptr; }
    // Array element by index: the null value when out of range or when this is no array.
    const AnyCodable &at(qsizetype index) const;
    // Elements of an array or members of an object; 0 for every other kind.
    qsizetype size() const noexcept;

    static const AnyCodable &null() noexcept;

    // Compact UTF-8 JSON. Doubles keep a fraction or exponent so that they read back as
    // doubles ("1.0"), and a solidus is written as "\/". Throws JsonCodingError on a
    // non-finite double or on nesting deeper than kMaxDepth.
    QByteArray encode() const;
    // Reads any JSON value; throws JsonCodingError when the bytes are not JSON (invalid
    // UTF-8 included) or exceed the limits. An escaped lone surrogate reads as U+FFFD.
    static AnyCodable decode(QByteArrayView utf8);
    static AnyCodable decode(QByteArrayView utf8, const DecodeLimits &limits);

    // Conversions for code that works with nlohmann::json directly. toJson() throws as
    // encode() does; fromJson() maps an unsigned value above the signed range to a
    // double, binary values to null, and throws beyond kMaxDepth.
    nlohmann::json toJson() const;
    static AnyCodable fromJson(const nlohmann::json &json);

    // For diagnostics: compact JSON that never throws (non-finite doubles appear as nan
    // and inf, nesting is cut off with "…").
    QString debugText() const;

    friend bool operator==(const AnyCodable &lhs, const AnyCodable &rhs) noexcept;

private:
    friend class AnyCodableWriter;

    // Empty arrays and objects hold no storage; the accessors hand out shared empties.
    using Storage = std::variant<std::nullptr_t, bool, qint64, double, QString, std::shared_ptr<const Array>,
                                 std::shared_ptr<const Object>>;
    Storage m_value;
};

QDebug operator<<(QDebug debug, const AnyCodable &value);
