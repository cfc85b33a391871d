/*
 * Decodes base64 keys and signatures to byte strings of an exact length and checks Ed25519
 * signatures in two forms. Text goes through decodeExactly, and its bytes then go to
 * verifyDetached for a whole message or verifyPrehashed for one hashed in pieces. The two forms
 * are not interchangeable: a signature made for one does not verify as the other. Bad input gives
 * an empty optional or false, not an exception.
 */
#include "Updates/UpdateSignature.h"

#include <sodium.h>

namespace {

// sodium_init returns 0 the first time, 1 if already done and -1 on failure, so both non-negative
// results count. The static runs it once, and a failure is remembered too.
bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<QByteArray> decodeExactly(const QString &text, int size)
{
    // Without the abort option Qt skips characters that are not base64, and damaged text could
    // still decode.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != size)
        return std::nullopt;
    return decoded.decoded;
}

} // namespace

std::optional<QByteArray> UpdateSignature::publicKey(const QString &entry)
{
    return decodeExactly(entry, kPublicKeySize);
}

std::optional<QByteArray> UpdateSignature::decodeSignature(const QString &text)
{
    return decodeExactly(text, kSignatureSize);
}

bool UpdateSignature::verifyDetached(const QByteArray &message, const QByteArray &signature,
                                     const QByteArray &publicKey)
{
    // libsodium takes bare pointers and reads 64 and 32 bytes from them, so shorter arrays must be
    // turned away first.
    if (!sodiumReady() || signature.size() != kSignatureSize || publicKey.size() != kPublicKeySize)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       reinterpret_cast<const unsigned char *>(message.constData()),
                                       quint64(message.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData()))
        == 0;
}

bool UpdateSignature::verifyPrehashed(const QByteArray &message, const QByteArray &signature,
                                      const QByteArray &publicKey)
{
    if (!sodiumReady() || signature.size() != kSignatureSize || publicKey.size() != kPublicKeySize)
        return false;
    crypto_sign_state state;
    crypto_sign_init(&state);
    constexpr qsizetype kChunk = 1 << 20;
    // A message of 2.5 MiB goes in as 1, 1 and 0.5 MiB; an empty one skips the loop and is checked
    // as the hash of no bytes.
    for (qsizetype offset = 0; offset < message.size(); offset += kChunk) {
        const qsizetype length = std::min(kChunk, message.size() - offset);
        crypto_sign_update(&state, reinterpret_cast<const unsigned char *>(message.constData() + offset),
                           quint64(length));
    }
    QByteArray copy = signature; // the final step takes a non-const pointer
    return crypto_sign_final_verify(&state, reinterpret_cast<unsigned char *>(copy.data()),
                                    reinterpret_cast<const unsigned char *>(publicKey.constData()))
        == 0;
}
