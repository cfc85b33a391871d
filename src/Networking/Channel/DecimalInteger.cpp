/*
 * Converts decimal text to a signed 64-bit integer, refusing bad characters and overflow as it
 * goes.
 */
#include "Networking/Channel/DecimalInteger.h"

#include <limits>

std::optional<qint64> DecimalInteger::parse(const QString &text)
{
    qsizetype at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    // Empty text and a lone sign end here.
    if (at == text.size())
        return std::nullopt;
    // Accumulated as a negative number, whose range holds the most negative value too.
    qint64 value = 0;
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    for (; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Checked before multiplying, since signed overflow is undefined. After
        // 922337203685477580, a digit 8 still fits and lands on kMin; a 9 is refused.
        if (value < (kMin + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // kMin has no positive counterpart, so unsigned "9223372036854775808" is refused here.
    if (value == kMin)
        return std::nullopt;
    return -value;
}
