#include "Networking/Wire/LoneSurrogates.h"

#include <cstring>
#include <vector>

namespace {

// The UTF-16 unit of the four hex digits at `digits`, or nothing.
std::optional<char16_t> hexUnit(const char *digits)
{
    char16_t unit = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = digits[i];
        int value;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        else
            return std::nullopt;
        unit = char16_t(unit << 4 | value);
    }
    return unit;
}

bool isHigh(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLow(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

std::optional<QByteArray> withLoneSurrogatesReplaced(QByteArrayView json, qsizetype roomAfter)
{
    const char *const begin = json.data();
    const qsizetype size = json.size();
    constexpr qsizetype kEscape = 6; // \uXXXX
    // A unit escape at `at`, if one is there whole.
    const auto unitAt = [&](qsizetype at) -> std::optional<char16_t> {
        if (at + kEscape > size || begin[at] != '\\' || begin[at + 1] != 'u')
            return std::nullopt;
        return hexUnit(begin + at + 2);
    };

    // Outside a text a backslash is no JSON at all, so every backslash starts an escape and
    // stepping from one escape to the next never lands inside one ("\\ud800" is text).
    std::vector<qsizetype> lone;
    qsizetype i = 0;
    while (i < size) {
        const void *found = std::memchr(begin + i, '\\', std::size_t(size - i));
        if (!found)
            break;
        i = static_cast<const char *>(found) - begin;
        const std::optional<char16_t> unit = unitAt(i);
        if (!unit) {
            i += 2;
            continue;
        }
        if (isHigh(*unit)) {
            const std::optional<char16_t> next = unitAt(i + kEscape);
            if (next && isLow(*next)) {
                i += 2 * kEscape;
                continue;
            }
            lone.push_back(i);
        } else if (isLow(*unit)) {
            lone.push_back(i);
        }
        i += kEscape;
    }
    if (lone.empty())
        return std::nullopt;

    QByteArray repaired;
    repaired.reserve(size + roomAfter);
    repaired.append(json);
    char *const out = repaired.data();
    for (const qsizetype at : lone)
        std::memcpy(out + at, "\\ufffd", kEscape);
    return repaired;
}
