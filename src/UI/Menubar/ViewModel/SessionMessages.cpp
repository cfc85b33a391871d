/*
 * Turns a caught failure into the sentence the user reads. Joins are judged by their SessionError
 * code and label changes by the reason in a server error; whatever is not recognised gets a
 * general "try again" text, so a message always results.
 */
#include "UI/Menubar/ViewModel/SessionMessages.h"

#include "Networking/Channel/PhoenixError.h"
#include "UI/Menubar/ViewModel/SessionError.h"

namespace {

// `error` must not be null here, which taskLabelMessage checks before calling. Other exceptions,
// including PhoenixErrors with another code, end up as no reason.
std::optional<QString> serverReason(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PhoenixError &phoenixError) {
        if (phoenixError.is(PhoenixError::Code::ServerError))
            return phoenixError.reason();
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

QString SessionMessages::joinMessage(const std::exception_ptr &error)
{
    const QString ended = QStringLiteral("That session has ended.");
    const QString tooMany = QStringLiteral("Too many joins. Try again in a minute.");
    const QString general = QStringLiteral("Couldn't join. Try again.");
    const std::optional<SessionError> sessionError = SessionError::from(error);
    if (!sessionError)
        return general;
    switch (sessionError->sessionCode()) {
    case SessionError::Code::ExpiredSession:
        return ended;
    case SessionError::Code::RateLimitExceeded:
        return tooMany;
    case SessionError::Code::JoinRefused:
        // The service's refusal reasons map to the same texts as the matching local codes:
        // "not_joinable" reads like an expired session, "rate_limited" like the local rate limit.
        if (sessionError->reason() == u"not_joinable")
            return ended;
        if (sessionError->reason() == u"rate_limited")
            return tooMany;
        return general;
    case SessionError::Code::DurationTooLong:
    case SessionError::Code::JoinInProgress:
        return general;
    }
    return general;
}

QString SessionMessages::taskLabelMessage(const std::exception_ptr &error)
{
    const std::optional<QString> reason = error ? serverReason(error) : std::nullopt;
    if (reason && *reason == u"rate_limited")
        return QStringLiteral("Too many changes. Try again in a minute.");
    if (reason && *reason == u"invalid_task_label")
        return QStringLiteral("That task is too long.");
    return QStringLiteral("Couldn't change your task. Try again.");
}
