/*
 * Builds the sign-in errors in three factories over one private constructor, which passes the
 * kind's number to AppError, so renumbering Kind changes that value too. Only unexpectedStatus()
 * fills in a status.
 */
#include "Networking/AccountApi/MacLoginError.h"

MacLoginError::MacLoginError(Kind kind, std::optional<int> status, QString detail)
    : AppError(QString::fromLatin1(kDomain), static_cast<int>(kind), std::move(detail))
    , m_kind(kind)
    , m_status(status)
{
}

MacLoginError MacLoginError::unexpectedStatus(int status)
{
    return MacLoginError(Kind::UnexpectedStatus, status, QStringLiteral("HTTP status ") + QString::number(status));
}

MacLoginError MacLoginError::malformedResponse(QString detail)
{
    return MacLoginError(Kind::MalformedResponse, std::nullopt, std::move(detail));
}

MacLoginError MacLoginError::rateLimited()
{
    return MacLoginError(Kind::RateLimited, std::nullopt, {});
}
