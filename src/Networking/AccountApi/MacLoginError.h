#pragma once

#include "Platform/AppError.h"

#include <optional>

// A sign-in service answer that the call cannot use. Thrown by the sign-in client and by
// the token revocation; failures below HTTP come as HttpTransportError instead.
class MacLoginError : public AppError {
public:
    static constexpr const char *kDomain = "WendelbrookMac.MacLoginError";

    enum class Kind {
        // An HTTP status the call does not expect; status() holds it.
        UnexpectedStatus = 0,
        // Not an HTTP response, or a success answer without a required key or with one
        // of the wrong type (an unsafe verification address included).
        MalformedResponse = 1,
        // Too many login requests were asked for (429 on creation).
        RateLimited = 2,
    };

    static MacLoginError unexpectedStatus(int status);
    static MacLoginError malformedResponse(QString detail = {});
    static MacLoginError rateLimited();

    Kind kind() const { return m_kind; }
    std::optional<int> status() const { return m_status; }

    // Same case and status.
    bool operator==(const MacLoginError &other) const { return m_kind == other.m_kind && m_status == other.m_status; }

private:
    MacLoginError(Kind kind, std::optional<int> status, QString detail);

    Kind m_kind;
    std::optional<int> m_status;
};
