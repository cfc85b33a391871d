/*
 * Turns fractions and second counts into short English phrases, using integers for all the
 * wording. Doubles pass through wholeNumber first, and spoken supplies the singular or plural of
 * each part of a duration.
 */
#include "UI/Menubar/Texts/MenubarAccessibility.h"

#include <QStringList>

#include <cmath>
#include <optional>

namespace MenubarAccessibility {
namespace {

// 2^63 as a double: the first value past the signed 64-bit range.
constexpr double kInt64Limit = 9223372036854775808.0;

// Casting a double outside the 64-bit range is undefined, hence the check. The lower bound itself,
// -2^63, is exact and allowed.
std::optional<std::int64_t> wholeNumber(double value)
{
    if (!std::isfinite(value) || value >= kInt64Limit || value < -kInt64Limit)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::optional<QString> spoken(std::int64_t count, const QString &unit)
{
    if (count < 1)
        return std::nullopt;
    if (count == 1)
        return QStringLiteral("1 ") + unit;
    return QString::number(count) + u' ' + unit + u's';
}

} // namespace

QString percentValue(double fraction)
{
    const auto percent = wholeNumber(std::round(fraction * 100.0));
    return QString::number(percent.value_or(0)) + QStringLiteral(" percent");
}

// Negative input leaves both quotient and remainder at zero or below, so spoken drops both parts.
QString spokenDuration(std::int64_t seconds)
{
    QStringList parts;
    if (auto minutes = spoken(seconds / 60, QStringLiteral("minute")))
        parts << *minutes;
    if (auto rest = spoken(seconds % 60, QStringLiteral("second")))
        parts << *rest;
    if (parts.isEmpty())
        return QStringLiteral("0 seconds");
    return parts.join(u' ');
}

QString startButtonHint(double durationSeconds)
{
    // Unfinished minutes are cut off: 1799 seconds gives 29.
    const auto minutes = wholeNumber(std::trunc(durationSeconds / 60.0)).value_or(0);
    return QStringLiteral("Starts a ") + QString::number(minutes) + QStringLiteral(" minute session");
}

} // namespace MenubarAccessibility
