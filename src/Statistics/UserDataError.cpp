/*
 * Hands AppError the code as a number under kDomain and keeps the typed one.
 */
#include "Statistics/UserDataError.h"

UserDataError::UserDataError(Code code)
    : AppError(QString::fromLatin1(kDomain), static_cast<int>(code))
    , m_code(code)
{
}
