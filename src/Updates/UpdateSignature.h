#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Ed25519 signatures over libsodium. A feed is signed as it is (detached signature over
// its bytes); a download, which may be large, is signed in the pre-hashed form
// (Ed25519ph), so it can be checked as a stream.
class UpdateSignature {
public:
    static constexpr int kPublicKeySize = 32;
    static constexpr int kSignatureSize = 64;

    // The build's key entry as 32 key bytes: base64 text, blanks trimmed. Nothing for
    // any other text.
    static std::optional<QByteArray> publicKey(const QString &entry);
    // Base64 text of exactly 64 bytes; nothing otherwise.
    static std::optional<QByteArray> decodeSignature(const QString &text);

    static bool verifyDetached(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKey);
    static bool verifyPrehashed(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKey);
};
