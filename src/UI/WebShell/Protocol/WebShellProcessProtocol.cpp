#include "UI/WebShell/Protocol/WebShellProcessProtocol.h"

#include <QJsonDocument>

namespace WebShellProcessProtocol {

QByteArray encode(const QString &kind, QJsonObject fields)
{
    fields.insert(QStringLiteral("kind"), kind);
    return QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<QJsonObject> decode(const QByteArray &line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject() || !document.object().value(QStringLiteral("kind")).isString())
        return std::nullopt;
    return document.object();
}

QString kind(const QJsonObject &message)
{
    return message.value(QStringLiteral("kind")).toString();
}

} // namespace WebShellProcessProtocol
