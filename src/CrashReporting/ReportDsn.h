#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// Where reports go, as an error-tracking server's DSN gives it:
// "https://<public key>@<host>[:port][/prefix]/<project>". Reports are posted as
// envelopes to "<origin>[/prefix]/api/<project>/envelope/", signed with the public key.
struct ReportDsn {
    QString text;
    QString publicKey;
    QString projectId;
    QUrl envelopeUrl;

    // Nothing unless http(s), a public key, a host and a project are all there.
    static std::optional<ReportDsn> parse(const QString &dsn);

    // The value of the ingestion protocol's authentication header.
    QByteArray authHeader(const QString &clientName) const;

    bool operator==(const ReportDsn &) const = default;
};
