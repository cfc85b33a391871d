/*
 * Builds the join failure on top of AppError and recovers it, as a copy, from a caught exception
 * of unknown type.
 */
#include "UI/Menubar/ViewModel/SessionError.h"

SessionError::SessionError(Code code, QString reason)
    : AppError(QString::fromLatin1(kDomain), static_cast<int>(code), std::move(reason))
    , m_code(code)
{
}

std::optional<SessionError> SessionError::from(const std::exception_ptr &error)
{
    // Rethrowing a null exception_ptr is undefined behaviour.
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const SessionError &sessionError) {
        return sessionError;
    } catch (...) {
        return std::nullopt;
    }
}
