/*
 * Joins an event's JSON, the DSN text and the sending time into the bytes of a one-item envelope.
 */
#include "CrashReporting/ReportEnvelope.h"

#include <QJsonDocument>
#include <QJsonObject>

QByteArray ReportEnvelope::make(const ReportEvent &event, const ReportDsn &dsn, const QDateTime &sentAt)
{
    // Made before the item header, which states its size in bytes without the closing line feed.
    // Compact JSON holds no raw line feeds, so each part stays on one line.
    const QByteArray payload = QJsonDocument(event.toJson()).toJson(QJsonDocument::Compact);
    const QJsonObject header{
        {QStringLiteral("event_id"), event.eventId},
        {QStringLiteral("dsn"), dsn.text},
        {QStringLiteral("sent_at"), sentAt.toUTC().toString(Qt::ISODateWithMs)},
    };
    const QJsonObject itemHeader{
        {QStringLiteral("type"), QStringLiteral("event")},
        {QStringLiteral("length"), payload.size()},
        {QStringLiteral("content_type"), QStringLiteral("application/json")},
    };
    return QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n'
        + QJsonDocument(itemHeader).toJson(QJsonDocument::Compact) + '\n' + payload + '\n';
}
