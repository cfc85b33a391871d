/*
 * Gives AppError the code's number under kDomain, keeping the enum too.
 */
#include "Services/PomoError.h"

PomoError::PomoError(Code code)
    : AppError(QString::fromLatin1(kDomain), static_cast<int>(code))
    , m_code(code)
{
}
