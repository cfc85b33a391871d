/*
 * Sorts out NaN and the infinities first, then chooses fixed or scientific notation by magnitude
 * before formatting with std::to_chars.
 */
#include "Logging/DoubleDescription.h"

#include <array>
#include <charconv>
#include <cmath>

QString doubleDescription(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");

    std::array<char, 64> buffer{};
    const double magnitude = std::fabs(value);
    // Plain decimals between 1e-4 and 1e16, exponents outside, as most runtimes print them.
    const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
    const auto format = plain ? std::chars_format::fixed : std::chars_format::scientific;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
    QString text = QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
    // Fixed output of a whole number has no point, so "28801" becomes "28801.0". Scientific text
    // is left alone: its exponent already marks it.
    if (plain && !text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}
