#pragma once

#include "Networking/Transport/HttpRequest.h"
#include "Networking/Transport/HttpTransport.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

// Both halves of the web-app hand-off: trading the bearer token for a one-time
// web-session code, and the form post that redeems the code inside the web view. A plain
// value that keeps nothing between calls, never retries and never logs (the token and the
// code pass through it).
//
// The code request is never redirected: the transport hands a 3xx back as an answer, so
// the bearer token only ever goes to the service's own origin.
class WebSessionCodeClient {
public:
    static constexpr std::chrono::milliseconds kRequestTimeout{60'000};
    static constexpr const char *kCodesPath = "api/mac/web-session-codes";
    // The redeem post's path as the web view reports it; the navigation rules compare
    // against it.
    static constexpr const char *kRedeemPath = "/mac/web-session";
    static constexpr const char *kDefaultLandingPath = "/dashboard";

    // An empty transport means the network (NetworkHttpTransport).
    explicit WebSessionCodeClient(QUrl baseURL, HttpTransport transport = {});

    const QUrl &baseURL() const { return m_baseURL; }

    // Sends the code request with this bearer token and returns the code. Throws
    // WebSessionCodeError, or the transport's failure unchanged.
    QCoro::Task<QString> mint(QString token) const;

    // The form post that redeems `code` and lands on `returnTo`. Sends nothing. A landing
    // path that is not a plain local path becomes the dashboard.
    HttpRequest redeemRequest(const QString &code, const std::optional<QString> &returnTo) const;

    // The landing path the redeem post asks for: `returnTo` when it starts with one
    // slash and holds no backslash (anything else could leave the web app's origin once
    // the browser resolves it), else the dashboard.
    static QString landingPath(const std::optional<QString> &returnTo);
    // Form encoding of one value: every byte outside letters, digits and "-._~" as %XX,
    // a space as %20 and never "+".
    static QByteArray formEncoded(const QString &value);

private:
    static QCoro::Task<QString> request(QUrl baseURL, HttpTransport transport, QString token);

    QUrl m_baseURL;
    HttpTransport m_transport;
};
