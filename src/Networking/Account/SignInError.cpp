/*
 * Builds the error from a fixed domain and the kind's number as code.
 */
#include "Networking/Account/SignInError.h"

SignInError::SignInError(Kind kind)
    : AppError(QString::fromLatin1(kDomain), int(kind))
    , m_kind(kind)
{
}

SignInError SignInError::lastAccountNotErased()
{
    return SignInError(Kind::LastAccountNotErased);
}
