/*
 * Passes a fixed domain, the enumerator's number and the detail to AppError.
 */
#include "Notifications/NotificationError.h"

NotificationError::NotificationError(Code code, QString detail)
    : AppError(QString::fromLatin1(kDomain), static_cast<int>(code), std::move(detail))
{
}
