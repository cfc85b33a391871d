#pragma once

#include "Platform/AppError.h"

#include <QString>

// A request that produced no usable HTTP answer. networkError() is Qt's
// QNetworkReply::NetworkError number where Qt reported the failure, else 0. The detail
// is Qt's description, which names the URL; log it only as a private value.
class HttpTransportError : public AppError {
public:
    static constexpr const char *kDomain = "Wendelbrook.HttpTransportError";

    enum class Code {
        // The network failed: no connection, refused, reset, TLS, a cut-off answer.
        Failed = 1,
        // The exchange took longer than the request's time-out.
        TimedOut = 2,
        // The answer's body was larger than the transport accepts.
        BodyTooLarge = 3,
        // Not an http or https URL, or a header that would break the request's framing.
        InvalidRequest = 4,
    };

    HttpTransportError(Code code, QString detail = {}, int networkError = 0);

    Code transportCode() const { return m_code; }
    int networkError() const { return m_networkError; }

private:
    Code m_code;
    int m_networkError;
};
