/*
 * Turns seconds into whole minutes and builds the phrases a screen reader speaks from them.
 */
#include "UI/Menubar/Components/Screens/ScreenFigures.h"

#include <cmath>

namespace ScreenFigures {

std::int64_t wholeMinutes(double seconds)
{
    // Truncation drops the started minute: 119 seconds give 1, and -90 give -1. The range test
    // must precede the cast, which is undefined for values that do not fit.
    const double minutes = std::trunc(seconds / 60.0);
    // 2^63 is the first double beyond the signed 64-bit range.
    if (!std::isfinite(minutes) || minutes >= 9223372036854775808.0 || minutes < -9223372036854775808.0)
        return 0;
    return std::int64_t(minutes);
}

QString spokenMinutes(std::int64_t minutes)
{
    if (minutes == 1)
        return QStringLiteral("1 minute");
    return QString::number(minutes) + QStringLiteral(" minutes");
}

QString spokenName(const QString &label, const QString &value)
{
    if (value.isEmpty())
        return label;
    return label + QStringLiteral(", ") + value;
}

} // namespace ScreenFigures
