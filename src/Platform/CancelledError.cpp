/*
 * Builds the cancellation error from a fixed domain and code.
 */
#include "Platform/CancelledError.h"

CancelledError::CancelledError(QString detail)
    : AppError(QString::fromLatin1(kDomain), kCode, std::move(detail))
{
}
