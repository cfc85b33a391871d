#pragma once

#include <QDateTime>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <optional>

// The ISO 8601 internet date-time profile of the wire: "2024-05-01T10:00:00Z",
// "2024-05-01T10:00:00.123+02:00". Read strictly: four-digit year, dashes, an upper-case
// T, colons, optional fractional seconds (any number of digits, kept to the
// millisecond), then Z or a signed offset with a colon. Anything else (a blank for the
// T, no time, no zone, a leap second, 30 February) is no date.
class InternetDateTime {
public:
    InternetDateTime() = delete;

    static std::optional<QDateTime> parse(QStringView text);
    // The same reading of Latin-1 text, for dates read straight from a frame's bytes.
    static std::optional<QDateTime> parse(QLatin1StringView text);

    // UTC with milliseconds: "2024-05-01T10:00:00.000Z", as the application sends dates.
    static QString format(const QDateTime &instant);
    // UTC, the fraction dropped: "2024-05-01T10:00:00Z".
    static QString formatWholeSeconds(const QDateTime &instant);
};
