/*
 * Sends the bearer token in a POST without a body and takes the code from a 201 answer; a separate
 * step builds the form post that spends it. mint() passes copies of the members to a static
 * coroutine, so a request under way does not depend on the client. redeemRequest() is given that
 * code and joins it with a checked landing path.
 */
#include "Networking/AccountApi/WebSessionCodeClient.h"

#include "Config/AppConfig.h"
#include "Networking/AccountApi/MacLoginClient.h"
#include "Networking/Transport/NetworkHttpTransport.h"
#include "Networking/AccountApi/WebSessionCodeError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

constexpr int kStatusCreated = 201;
constexpr int kStatusUnauthorised = 401;
constexpr int kStatusTooManyRequests = 429;

} // namespace

WebSessionCodeClient::WebSessionCodeClient(QUrl baseURL, HttpTransport transport)
    : m_baseURL(std::move(baseURL))
    , m_transport(transport ? std::move(transport) : NetworkHttpTransport::make())
{
}

QCoro::Task<QString> WebSessionCodeClient::mint(QString token) const
{
    return request(m_baseURL, m_transport, std::move(token));
}

QCoro::Task<QString> WebSessionCodeClient::request(QUrl baseURL, HttpTransport transport, QString token)
{
    HttpRequest request;
    request.method = "POST";
    request.url = MacLoginClient::endpoint(baseURL, QString::fromLatin1(kCodesPath));
    request.headers.append("Accept", "application/json");
    request.headers.append("x-app-build", AppConfig::buildNumber().toUtf8());
    request.headers.append("Authorization", QByteArrayLiteral("Bearer ") + token.toUtf8());
    request.timeout = kRequestTimeout;

    const HttpResponse response = co_await transport(std::move(request));
    if (!response.statusCode)
        throw WebSessionCodeError::malformedResponse();
    const int status = *response.statusCode;
    // The status is settled before the body is parsed, so a 401 with an HTML page is reported as a
    // refused token and not as a malformed answer.
    if (status == kStatusTooManyRequests)
        throw WebSessionCodeError::rateLimited();
    if (status == kStatusUnauthorised)
        throw WebSessionCodeError::unauthorised();
    if (status != kStatusCreated)
        throw WebSessionCodeError::unexpectedStatus(status);
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    // A body that is no JSON object gives a null value here, which fails the string test below
    // just as a missing code does.
    const QJsonValue code = document.isObject() ? document.object().value(QStringLiteral("code")) : QJsonValue();
    if (!code.isString() || code.toString().isEmpty())
        throw WebSessionCodeError::malformedResponse();
    co_return code.toString();
}

HttpRequest WebSessionCodeClient::redeemRequest(const QString &code, const std::optional<QString> &returnTo) const
{
    HttpRequest request;
    request.method = "POST";
    // Appended as a relative path so that a base with a path keeps it.
    request.url = MacLoginClient::endpoint(m_baseURL, QString::fromLatin1(kRedeemPath).mid(1));
    request.headers.append("Content-Type", "application/x-www-form-urlencoded");
    // Tells the service the post comes from the desktop application's own window.
    request.headers.append("x-wendelbrook-shell", "1");
    // Encoding keeps an "&" or "=" inside a value from starting another field. The code "a+b"
    // without a landing path gives "code=a%2Bb&return_to=%2Fdashboard".
    request.body = QByteArrayLiteral("code=") + formEncoded(code) + QByteArrayLiteral("&return_to=")
        + formEncoded(landingPath(returnTo));
    request.timeout = kRequestTimeout;
    return request;
}

QString WebSessionCodeClient::landingPath(const std::optional<QString> &returnTo)
{
    // Two leading slashes would name another host, and browsers read a backslash as a slash, so
    // "/\host" would do the same. "/notes?id=3" passes unchanged; an empty path falls through to
    // the default.
    if (returnTo && returnTo->startsWith(u'/') && !returnTo->startsWith(QLatin1String("//"))
        && !returnTo->contains(u'\\'))
        return *returnTo;
    return QString::fromLatin1(kDefaultLandingPath);
}

QByteArray WebSessionCodeClient::formEncoded(const QString &value)
{
    // Qt leaves exactly the unreserved characters (letters, digits, "-._~") as they are
    // and writes upper-case hexadecimal.
    return value.toUtf8().toPercentEncoding();
}
