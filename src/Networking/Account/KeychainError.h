#pragma once

#include "Platform/AppError.h"

#include <QString>

#include <optional>

// A failed keychain operation. The code is the keychain's status for the failed step
// (QtKeychain's error number, or kTimedOutStatus when the Secret Service did not answer in
// time) and -26275 for data that are not a token. The detail is the keychain's own
// explanation; log it only as a private value.
class KeychainError : public AppError {
public:
    static constexpr const char *kDomain = "WendelbrookMac.KeychainError";
    static constexpr int kInvalidDataCode = -26275;
    // Outside QtKeychain's own numbers, which run from 0 to 7.
    static constexpr int kTimedOutStatus = 100;

    enum class Kind { StoreFailed, RetrieveFailed, DeleteFailed, InvalidData };

    static KeychainError storeFailed(int status, QString detail = {});
    static KeychainError retrieveFailed(int status, QString detail = {});
    static KeychainError deleteFailed(int status, QString detail = {});
    static KeychainError invalidData(QString detail = {});

    Kind kind() const { return m_kind; }
    // The refusing status; nothing for invalidData.
    std::optional<int> status() const;

    static QString kindName(Kind kind);

    // Same case and status; the detail text does not take part.
    bool operator==(const KeychainError &other) const { return m_kind == other.m_kind && code() == other.code(); }

private:
    KeychainError(Kind kind, int code, QString detail);

    Kind m_kind;
};
