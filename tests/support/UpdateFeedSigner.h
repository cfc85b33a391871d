#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// A fresh Ed25519 key pair for one test, and the feed and download signatures made with
// it, in the forms the updater reads.
class UpdateFeedSigner {
public:
    UpdateFeedSigner();

    QByteArray publicKey() const { return m_public; }
    QString publicKeyText() const { return QString::fromLatin1(m_public.toBase64()); }

    QByteArray signDetached(const QByteArray &message) const;
    QByteArray signPrehashed(const QByteArray &message) const;

    // {"payload": base64(payload), "signature": base64(signature of payload)}
    QByteArray envelope(const QByteArray &payload) const;
    // The envelope of {"items": items}.
    QByteArray feed(const QJsonArray &items) const;
    // A well-formed item for `download`, signed.
    QJsonObject item(const QString &version, const QString &channel, const QString &url,
                     const QByteArray &download) const;

private:
    QByteArray m_public;
    QByteArray m_secret;
};
