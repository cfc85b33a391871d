/*
 * Builds and reads the JSON bodies of messages, while framing() sets the name and size limit of
 * the stream that carries them.
 */
#include "UI/WebShell/Protocol/WebShellProcessProtocol.h"

#include <QJsonDocument>

namespace WebShellProcessProtocol {

PipeFraming framing(QByteArray build)
{
    return PipeFraming(kProtocolName, kMaxMessageBytes, std::move(build));
}

QByteArray encode(const QString &kind, QJsonObject fields)
{
    // Inserted last, so the argument replaces any "kind" already in the fields.
    fields.insert(QStringLiteral("kind"), kind);
    return QJsonDocument(fields).toJson(QJsonDocument::Compact);
}

std::optional<QJsonObject> decode(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // Malformed JSON yields a null document, which fails this test too.
    if (!document.isObject() || !document.object().value(QStringLiteral("kind")).isString())
        return std::nullopt;
    return document.object();
}

QString kind(const QJsonObject &message)
{
    return message.value(QStringLiteral("kind")).toString();
}

} // namespace WebShellProcessProtocol
