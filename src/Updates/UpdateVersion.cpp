/*
 * Turns dotted version text into a list of numbers and orders two such lists part by part, so that
 * 1.10 comes after 1.9.
 */
#include "Updates/UpdateVersion.h"

std::optional<UpdateVersion> UpdateVersion::parse(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() > 4)
        return std::nullopt;
    UpdateVersion version;
    for (const QString &part : parts) {
        // Empty parts reject "", "1." and "1..2". Nine digits give at most 999999999, which fits
        // an int, so toInt below cannot overflow.
        if (part.isEmpty() || part.size() > 9)
            return std::nullopt;
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        }
        version.m_parts.append(part.toInt());
    }
    return version;
}

std::strong_ordering UpdateVersion::operator<=>(const UpdateVersion &other) const
{
    // Runs over the longer list: for 1.2 against 1.2.1 the third step compares 0 with 1 and gives
    // less.
    const qsizetype count = std::max(m_parts.size(), other.m_parts.size());
    for (qsizetype i = 0; i < count; ++i) {
        const int mine = i < m_parts.size() ? m_parts[i] : 0;
        const int theirs = i < other.m_parts.size() ? other.m_parts[i] : 0;
        if (mine != theirs)
            return mine <=> theirs;
    }
    return std::strong_ordering::equal;
}
