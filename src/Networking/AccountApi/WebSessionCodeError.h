#pragma once

#include "Platform/AppError.h"

#include <optional>

// Why minting a one-time web-session code failed. Failures below HTTP come as
// HttpTransportError instead.
class WebSessionCodeError : public AppError {
public:
    static constexpr const char *kDomain = "WendelbrookMac.WebSessionCodeError";

    enum class Kind {
        // A status the exchange does not name (a redirect included); status() holds it.
        UnexpectedStatus = 0,
        // Not an HTTP response, or a 201 without a usable code.
        MalformedResponse = 1,
        // 429.
        RateLimited = 2,
        // 401: the service refused the token.
        Unauthorised = 3,
    };

    static WebSessionCodeError unexpectedStatus(int status);
    static WebSessionCodeError malformedResponse();
    static WebSessionCodeError rateLimited();
    static WebSessionCodeError unauthorised();

    Kind kind() const { return m_kind; }
    std::optional<int> status() const { return m_status; }

    bool operator==(const WebSessionCodeError &other) const
    {
        return m_kind == other.m_kind && m_status == other.m_status;
    }

private:
    WebSessionCodeError(Kind kind, std::optional<int> status);

    Kind m_kind;
    std::optional<int> m_status;
};
