/*
 * Generates an Ed25519 key pair with libsodium and signs update feeds and downloads with it. A
 * download's signature goes into its item, the items are serialized into a payload, and that
 * payload is signed in turn and wrapped together with its signature.
 */
#include "support/UpdateFeedSigner.h"

#include <QJsonDocument>

#include <sodium.h>

// Both buffers get their full size here because libsodium writes the keys through raw pointers and
// cannot grow them.
UpdateFeedSigner::UpdateFeedSigner()
    : m_public(crypto_sign_PUBLICKEYBYTES, '\0')
    , m_secret(crypto_sign_SECRETKEYBYTES, '\0')
{
    // A repeated call returns 1, not 0, so only a negative result is a failure and several signers
    // can share one process.
    if (sodium_init() < 0)
        qFatal("libsodium did not start");
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(m_public.data()),
                        reinterpret_cast<unsigned char *>(m_secret.data()));
}

QByteArray UpdateFeedSigner::signDetached(const QByteArray &message) const
{
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(message.constData()), quint64(message.size()),
                         reinterpret_cast<const unsigned char *>(m_secret.constData()));
    return signature;
}

QByteArray UpdateFeedSigner::signPrehashed(const QByteArray &message) const
{
    // The multi-part calls produce Ed25519ph, which signs a SHA-512 hash of the message, so the
    // result does not verify as a signDetached() signature of the same bytes.
    crypto_sign_state state;
    crypto_sign_init(&state);
    crypto_sign_update(&state, reinterpret_cast<const unsigned char *>(message.constData()), quint64(message.size()));
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_final_create(&state, reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(m_secret.constData()));
    return signature;
}

QByteArray UpdateFeedSigner::envelope(const QByteArray &payload) const
{
    // The signature covers the raw payload bytes, not their base64 text, so a reader must decode
    // before verifying.
    const QJsonObject object{{QStringLiteral("payload"), QString::fromLatin1(payload.toBase64())},
                             {QStringLiteral("signature"), QString::fromLatin1(signDetached(payload).toBase64())}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray UpdateFeedSigner::feed(const QJsonArray &items) const
{
    return envelope(QJsonDocument(QJsonObject{{QStringLiteral("items"), items}}).toJson(QJsonDocument::Compact));
}

QJsonObject UpdateFeedSigner::item(const QString &version, const QString &channel, const QString &url,
                                   const QByteArray &download) const
{
    QJsonObject object{{QStringLiteral("version"), version},
                       {QStringLiteral("notes"), QStringLiteral("Notes for %1").arg(version)},
                       {QStringLiteral("url"), url},
                       {QStringLiteral("size"), double(download.size())},
                       {QStringLiteral("signature"), QString::fromLatin1(signPrehashed(download).toBase64())}};
    // An empty channel leaves the key out instead of writing an empty string.
    if (!channel.isEmpty())
        object.insert(QStringLiteral("channel"), channel);
    return object;
}
