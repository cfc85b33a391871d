/*
 * Passes a settings failure to AppError under its own domain.
 */
#include "Settings/UserDefaultsError.h"

// The reason doubles as the code: Locked gives 2.
UserDefaultsError::UserDefaultsError(Reason reason, QString detail)
    : AppError(QString::fromLatin1(kDomain), static_cast<int>(reason), std::move(detail))
    , m_reason(reason)
{
}
