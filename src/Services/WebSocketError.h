#pragma once

#include "Platform/AppError.h"

// The connection manager's own failures, before the socket is involved.
class WebSocketError : public AppError {
public:
    static constexpr const char *kDomain = "WendelbrookMac.WebSocketError";

    enum class Kind {
        // There is no stored token to connect with.
        NoStoredToken = 0,
        // The socket address could not be formed from the service address.
        ConnectionFailed = 1,
    };

    static WebSocketError noStoredToken();
    static WebSocketError connectionFailed();

    Kind kind() const { return m_kind; }
    bool operator==(const WebSocketError &other) const { return m_kind == other.m_kind; }

private:
    explicit WebSocketError(Kind kind);

    Kind m_kind;
};
