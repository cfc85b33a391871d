/*
 * Keeps the code both as AppError's integer and as a typed value.
 */
#include "Updates/UpdateError.h"

UpdateError::UpdateError(Code code, QString detail)
    : AppError(QString::fromLatin1(kDomain), int(code), std::move(detail))
    , m_code(code)
{
}
