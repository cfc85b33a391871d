/*
 * Turns a DSN string into a ReportDsn and builds the header value that carries its key. parse
 * gives either a filled object or nothing, so an object it made has a non-empty key for
 * authHeader.
 */
#include "CrashReporting/ReportDsn.h"

#include <QStringList>

std::optional<ReportDsn> ReportDsn::parse(const QString &dsn)
{
    const QUrl url(dsn.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) || url.host().isEmpty()
        || url.userName().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.isEmpty())
        return std::nullopt;
    const QString project = segments.takeLast();
    // The project goes into the URL path below, so only ASCII letters, digits, "_" and "-" pass;
    // isLetterOrNumber alone would also accept letters such as "é".
    for (const QChar c : project) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_') && c != QLatin1Char('-'))
            return std::nullopt;
    }

    ReportDsn result;
    result.text = dsn.trimmed();
    result.publicKey = url.userName();
    result.projectId = project;
    QUrl envelope;
    envelope.setScheme(scheme);
    envelope.setHost(url.host());
    if (url.port() != -1)
        envelope.setPort(url.port());
    const QString prefix = segments.isEmpty() ? QString() : QLatin1Char('/') + segments.join(QLatin1Char('/'));
    envelope.setPath(prefix + QStringLiteral("/api/") + project + QStringLiteral("/envelope/"));
    result.envelopeUrl = envelope;
    return result;
}

QByteArray ReportDsn::authHeader(const QString &clientName) const
{
    return QByteArrayLiteral("Sentry sentry_version=7, sentry_client=") + clientName.toUtf8()
        + QByteArrayLiteral(", sentry_key=") + publicKey.toUtf8();
}
