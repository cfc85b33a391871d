/*
 * Turns the wire's date text into a UTC QDateTime and back. Both parse overloads run the same
 * template, which walks the text once from left to right with a position that the helpers advance
 * only on success. The fields are range-checked first, then turned into a day count and from there
 * into milliseconds since the epoch. Text that fails at any step gives an empty optional.
 */
#include "Networking/Wire/InternetDateTime.h"

namespace {

// The character at `pos` as a UTF-16 unit, for either kind of text.
char16_t unitAt(QStringView text, qsizetype pos)
{
    return text[pos].unicode();
}

char16_t unitAt(QLatin1StringView text, qsizetype pos)
{
    // Going through unsigned char keeps bytes above 0x7F from sign-extending where char is signed.
    return char16_t(static_cast<unsigned char>(text[pos].toLatin1()));
}

// Reads exactly `count` ASCII digits at `pos`, advancing it.
template <typename Text>
bool readDigits(Text text, qsizetype &pos, int count, int &out)
{
    // Checked before any read; on failure neither pos nor out changes.
    if (pos + count > text.size())
        return false;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = unitAt(text, pos + i);
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
    }
    pos += count;
    out = value;
    return true;
}

template <typename Text>
bool expect(Text text, qsizetype &pos, char16_t c)
{
    if (pos >= text.size() || unitAt(text, pos) != c)
        return false;
    ++pos;
    return true;
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
qint64 daysFromCivil(int year, int month, int day)
{
    // Years are counted from March, so a leap day comes last and January and February belong to
    // the year before. 1970-01-01 becomes year 1969, era 4, year of era 369, day of year 306 and
    // day of era 135080; 4 * 146097 + 135080 - 719468 gives 0.
    year -= month <= 2;
    // January of year 0 becomes year -1; subtracting 399 makes the division round down to era -1.
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yearOfEra = year - era * 400;
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

template <typename Text>
std::optional<QDateTime> parseText(Text text)
{
    qsizetype pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, pos, 4, year) || !expect(text, pos, u'-') || !readDigits(text, pos, 2, month)
        || !expect(text, pos, u'-') || !readDigits(text, pos, 2, day) || !expect(text, pos, u'T')
        || !readDigits(text, pos, 2, hour) || !expect(text, pos, u':') || !readDigits(text, pos, 2, minute)
        || !expect(text, pos, u':') || !readDigits(text, pos, 2, second))
        return std::nullopt;
    // The month test must come before daysInMonth, which indexes its table with month - 1.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    int millis = 0;
    if (pos < text.size() && unitAt(text, pos) == u'.') {
        ++pos;
        int digits = 0;
        while (pos < text.size() && unitAt(text, pos) >= u'0' && unitAt(text, pos) <= u'9') {
            if (digits < 3)
                millis = millis * 10 + (unitAt(text, pos) - u'0');
            ++digits;
            ++pos;
        }
        if (digits == 0)
            return std::nullopt;
        // Pads short fractions: .5 reads as 5 and becomes 500, while .1239 has already stopped at
        // 123.
        for (int i = digits; i < 3; ++i)
            millis *= 10;
    }

    int offsetSeconds = 0;
    if (pos >= text.size())
        return std::nullopt;
    const char16_t zone = unitAt(text, pos);
    if (zone == u'Z') {
        ++pos;
    } else if (zone == u'+' || zone == u'-') {
        const int sign = zone == u'-' ? -1 : 1;
        ++pos;
        int offsetHours = 0, offsetMinutes = 0;
        if (!readDigits(text, pos, 2, offsetHours) || !expect(text, pos, u':')
            || !readDigits(text, pos, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;

    // The offset is subtracted to reach UTC: 10:00:00+02:00 is 08:00:00Z.
    const qint64 seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + millis, Qt::UTC);
}

} // namespace

std::optional<QDateTime> InternetDateTime::parse(QStringView text)
{
    return parseText(text);
}

std::optional<QDateTime> InternetDateTime::parse(QLatin1StringView text)
{
    return parseText(text);
}

QString InternetDateTime::format(const QDateTime &instant)
{
    // The quoted Z is literal text, so the value must be in UTC before formatting.
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

QString InternetDateTime::formatWholeSeconds(const QDateTime &instant)
{
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}
