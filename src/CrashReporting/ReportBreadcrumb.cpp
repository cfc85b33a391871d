/*
 * Turns a breadcrumb into JSON with its time in UTC to the millisecond; an unset message or empty
 * data map leaves its key out.
 */
#include "CrashReporting/ReportBreadcrumb.h"

QJsonObject ReportBreadcrumb::toJson() const
{
    QJsonObject object{
        {QStringLiteral("timestamp"), timestamp.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("level"), level},
        {QStringLiteral("category"), category},
    };
    if (message)
        object.insert(QStringLiteral("message"), *message);
    if (!data.isEmpty())
        object.insert(QStringLiteral("data"), data);
    return object;
}
