/*
 * Builds the failures of the code request in factories over one private constructor. Only
 * unexpectedStatus() stores a status, which also becomes the detail text; for 401 and 429 status()
 * stays empty, so callers must tell those apart by kind().
 */
#include "Networking/AccountApi/WebSessionCodeError.h"

WebSessionCodeError::WebSessionCodeError(Kind kind, std::optional<int> status)
    : AppError(QString::fromLatin1(kDomain), static_cast<int>(kind),
               status ? QStringLiteral("HTTP status ") + QString::number(*status) : QString())
    , m_kind(kind)
    , m_status(status)
{
}

WebSessionCodeError WebSessionCodeError::unexpectedStatus(int status)
{
    return WebSessionCodeError(Kind::UnexpectedStatus, status);
}

WebSessionCodeError WebSessionCodeError::malformedResponse()
{
    return WebSessionCodeError(Kind::MalformedResponse, std::nullopt);
}

WebSessionCodeError WebSessionCodeError::rateLimited()
{
    return WebSessionCodeError(Kind::RateLimited, std::nullopt);
}

WebSessionCodeError WebSessionCodeError::unauthorised()
{
    return WebSessionCodeError(Kind::Unauthorised, std::nullopt);
}
