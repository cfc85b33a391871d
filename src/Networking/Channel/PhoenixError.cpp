/*
 * Builds the channel's errors through named factories over one private constructor, and reads them
 * back out of caught exceptions. A cause is flattened to text when the error is made, so the error
 * holds no reference to it. The describe overloads and codeOf accept an empty exception pointer.
 */
#include "Networking/Channel/PhoenixError.h"

#include "Logging/Logger.h"

// The base class gets the enum's number as its code, so renumbering the enum changes what
// describe() prints.
PhoenixError::PhoenixError(Code code, QString detail, std::optional<int> minBuild)
    : AppError(QString::fromLatin1(kDomain), static_cast<int>(code), std::move(detail))
    , m_code(code)
    , m_minBuild(minBuild)
{
}

PhoenixError PhoenixError::connectionFailed(const AppError &cause)
{
    return connectionFailed(describe(cause));
}

PhoenixError PhoenixError::connectionFailed(QString causeDescription)
{
    return PhoenixError(Code::ConnectionFailed, std::move(causeDescription));
}

PhoenixError PhoenixError::serverError(QString reason)
{
    return PhoenixError(Code::ServerError, std::move(reason));
}

PhoenixError PhoenixError::upgradeRequired(std::optional<int> minBuild)
{
    // The minimum build travels in its own field; the detail stays empty.
    return PhoenixError(Code::UpgradeRequired, {}, minBuild);
}

PhoenixError PhoenixError::channelNotJoined()
{
    return PhoenixError(Code::ChannelNotJoined);
}
PhoenixError PhoenixError::invalidResponse()
{
    return PhoenixError(Code::InvalidResponse);
}
PhoenixError PhoenixError::notConnected()
{
    return PhoenixError(Code::NotConnected);
}
PhoenixError PhoenixError::superseded()
{
    return PhoenixError(Code::Superseded);
}
PhoenixError PhoenixError::timeout()
{
    return PhoenixError(Code::Timeout);
}
PhoenixError PhoenixError::unauthorised()
{
    return PhoenixError(Code::Unauthorised);
}

QString PhoenixError::describe(const std::exception &error)
{
    QString text = Logger::summary(error);
    // Only an AppError has a detail to add; without one the summary stands alone, with no trailing
    // colon.
    if (const auto *appError = dynamic_cast<const AppError *>(&error); appError && !appError->detail().isEmpty())
        text += QStringLiteral(": ") + appError->detail();
    return text;
}

QString PhoenixError::describe(const std::exception_ptr &error)
{
    // Rethrowing an empty pointer is undefined, so it is answered first.
    if (!error)
        return Logger::summary(error);
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return describe(e);
    } catch (...) {
        // Something thrown that is no std::exception has no what(), so the pointer itself is
        // passed on.
        return Logger::summary(std::current_exception());
    }
}

std::optional<PhoenixError::Code> PhoenixError::codeOf(const std::exception_ptr &error)
{
    try {
        // An empty pointer skips the rethrow and ends, as any foreign exception does, in the empty
        // result below.
        if (error)
            std::rethrow_exception(error);
    } catch (const PhoenixError &phoenix) {
        return phoenix.phoenixCode();
    } catch (...) {
    }
    return std::nullopt;
}
