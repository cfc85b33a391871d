/*
 * Builds keychain errors through one factory per kind, each handing its status to `AppError` as
 * the code; invalid data has no status and gets a fixed code instead.
 */
#include "Networking/Account/KeychainError.h"

KeychainError::KeychainError(Kind kind, int code, QString detail)
    : AppError(QString::fromLatin1(kDomain), code, std::move(detail))
    , m_kind(kind)
{
}

KeychainError KeychainError::storeFailed(int status, QString detail)
{
    return KeychainError(Kind::StoreFailed, status, std::move(detail));
}

KeychainError KeychainError::retrieveFailed(int status, QString detail)
{
    return KeychainError(Kind::RetrieveFailed, status, std::move(detail));
}

KeychainError KeychainError::deleteFailed(int status, QString detail)
{
    return KeychainError(Kind::DeleteFailed, status, std::move(detail));
}

KeychainError KeychainError::invalidData(QString detail)
{
    return KeychainError(Kind::InvalidData, kInvalidDataCode, std::move(detail));
}

// Tells a real status from the fixed code: `storeFailed(100)` yields 100, while `invalidData()`
// yields nothing although its code is set.
std::optional<int> KeychainError::status() const
{
    if (m_kind == Kind::InvalidData)
        return std::nullopt;
    return code();
}

QString KeychainError::kindName(Kind kind)
{
    switch (kind) {
    case Kind::StoreFailed:
        return QStringLiteral("storeFailed");
    case Kind::RetrieveFailed:
        return QStringLiteral("retrieveFailed");
    case Kind::DeleteFailed:
        return QStringLiteral("deleteFailed");
    case Kind::InvalidData:
        return QStringLiteral("invalidData");
    }
    // Reached only by a value outside the enumerators; without a `default`, compilers can warn
    // about an unnamed kind.
    return {};
}
