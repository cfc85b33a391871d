/*
 * Hands AppError the domain, the reason as an integer and the description.
 */
#include "Networking/Wire/JsonCodingError.h"

JsonCodingError::JsonCodingError(Reason reason, QString description)
    : AppError(QString::fromLatin1(kDomain), static_cast<int>(reason), std::move(description))
    , m_reason(reason)
{
}
