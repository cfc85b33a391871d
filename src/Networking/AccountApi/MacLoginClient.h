#pragma once

#include "Networking/Transport/HttpTransport.h"
#include "Networking/AccountApi/MacLoginPollResult.h"
#include "Networking/AccountApi/MacLoginRequest.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <utility>

// The HTTPS client of the device-style sign-in: it creates a login request, polls it, and
// revokes a token at sign-out. A plain value, copied freely; it keeps nothing between
// calls, never retries and never logs (the device code and the token pass through it).
//
// Answers it cannot use throw MacLoginError; failures of the transport (no connection,
// time-out) come through unchanged. No call follows a redirect: a 3xx is an unexpected
// status, so the bearer token never leaves the service's origin.
class MacLoginClient {
public:
    static constexpr std::chrono::milliseconds kRequestTimeout{60'000};
    static constexpr std::chrono::milliseconds kRevokeTimeout{5'000};
    static constexpr const char *kCreatePath = "api/mac/login-requests";
    static constexpr const char *kPollPath = "api/mac/login-requests/poll";
    static constexpr const char *kSessionPath = "api/mac/session";

    struct Timeouts {
        // Creation and polling.
        std::chrono::milliseconds request = kRequestTimeout;
        // Token revocation, which a sign-out waits for.
        std::chrono::milliseconds revoke = kRevokeTimeout;
    };

    // The service of this build (AppConfig::serverURL()) over the network.
    MacLoginClient();
    // An empty transport means the network (NetworkHttpTransport).
    explicit MacLoginClient(QUrl baseURL, HttpTransport transport = {});
    MacLoginClient(QUrl baseURL, HttpTransport transport, Timeouts timeouts);

    const QUrl &baseURL() const { return m_baseURL; }

    // Asks the service for a new login request.
    QCoro::Task<MacLoginRequest> createRequest() const;
    // Asks whether the person has approved the request with this device code. An approval
    // whose token cannot be sent is a malformed response.
    QCoro::Task<MacLoginPollResult> poll(QString deviceCode) const;
    // Revokes the token at the service ("DELETE api/mac/session"); only 204 succeeds. The
    // answer's body is not read.
    QCoro::Task<> revokeSession(QString token) const;

    // The base address with a relative path appended as path components.
    static QUrl endpoint(const QUrl &baseURL, const QString &path);
    // Whether a bearer token can go into a request header as it is and mean something
    // there: not blank, and no control character (line breaks, tabs, NUL, DEL and the C1
    // range among them), no invisible format character (zero-width spaces and joiners, the
    // byte-order mark, soft hyphens) and no space or line or paragraph separator.
    static bool isSendableToken(const QString &token);
    // Whether the application may open this verification page: an https URL with a host
    // and no user info, or any URL of the service's own origin (a local build's service
    // runs on plain http).
    static bool isOpenableVerificationURL(const QUrl &url, const QUrl &serviceURL);

private:
    static QCoro::Task<MacLoginRequest> create(QUrl baseURL, HttpTransport transport, Timeouts timeouts);
    static QCoro::Task<MacLoginPollResult> pollRequest(QUrl baseURL, HttpTransport transport, Timeouts timeouts,
                                                       QString deviceCode);
    static QCoro::Task<> revoke(QUrl baseURL, HttpTransport transport, Timeouts timeouts, QString token);
    // Status and answer object of one POST; a body that is no JSON object reads as {}.
    static QCoro::Task<std::pair<int, QJsonObject>>
    post(QUrl baseURL, HttpTransport transport, std::chrono::milliseconds timeout, QString path, QJsonObject body);
    static MacLoginRequest decodeCreated(const QJsonObject &answer, const QUrl &serviceURL);

    QUrl m_baseURL;
    HttpTransport m_transport;
    Timeouts m_timeouts;
};
