/*
 * Passes AppError the code as a number and keeps the typed one alongside.
 */
#include "Networking/Transport/HttpTransportError.h"

HttpTransportError::HttpTransportError(Code code, QString detail, int networkError)
    : AppError(QString::fromLatin1(kDomain), static_cast<int>(code), std::move(detail))
    , m_code(code)
    , m_networkError(networkError)
{
}
