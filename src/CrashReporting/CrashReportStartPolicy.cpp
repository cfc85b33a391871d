/*
 * The type is checked first and the text trimmed next, so the blank and placeholder tests see no
 * surrounding spaces and CrashReporter::start() parses the trimmed text.
 */
#include "CrashReporting/CrashReportStartPolicy.h"

std::optional<QString> CrashReportStartPolicy::dsn(const QVariant &entry)
{
    if (entry.metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    const QString text = entry.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (text == QLatin1String(kPlaceholder)
        || (text.startsWith(QLatin1String("{{")) && text.endsWith(QLatin1String("}}"))))
        return std::nullopt;
    return text;
}
