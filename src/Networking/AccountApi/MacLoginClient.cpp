/*
 * Builds the sign-in service's HTTP requests, sends them through an injected transport and turns
 * the answers into results or MacLoginError. The public calls pass copies of the members to static
 * coroutines, which hold their own address, transport and time-outs and so do not depend on the
 * client while they wait. Creation and polling share post(), which yields a status and a JSON
 * object; the caller judges the status before it looks at a key. Revocation builds its own
 * request, because it needs the bearer header and reads no body.
 */
#include "Networking/AccountApi/MacLoginClient.h"

#include "Config/AppConfig.h"
#include "Networking/AccountApi/MacLoginError.h"
#include "Networking/Transport/NetworkHttpTransport.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>

namespace {

constexpr int kCreated = 201;
constexpr int kOk = 200;
constexpr int kNoContent = 204;
constexpr int kGone = 410;
constexpr int kPreconditionRequired = 428;
constexpr int kTooManyRequests = 429;

HttpHeaders commonHeaders()
{
    HttpHeaders headers;
    headers.append("Accept", "application/json");
    headers.append("x-app-build", AppConfig::buildNumber().toUtf8());
    return headers;
}

// A missing key reads as an undefined value, which is no string either, so absence and a wrong
// type give the same error. An empty string passes.
QString requiredString(const QJsonObject &answer, const QString &key)
{
    const QJsonValue value = answer.value(key);
    if (!value.isString())
        throw MacLoginError::malformedResponse(key + QStringLiteral(" is not a string"));
    return value.toString();
}

// JSON has a single number type, so 5 and 5.0 both pass, while a quoted "5", null or a missing key
// throws.
double requiredNumber(const QJsonObject &answer, const QString &key)
{
    const QJsonValue value = answer.value(key);
    if (!value.isDouble())
        throw MacLoginError::malformedResponse(key + QStringLiteral(" is not a number"));
    return value.toDouble();
}

// An explicit port wins; without one, https counts as 443 and any other scheme as 80. An http
// address with port 80 written out therefore equals the same address without a port.
int defaultPort(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

MacLoginClient::MacLoginClient()
    : MacLoginClient(AppConfig::serverURL())
{
}

MacLoginClient::MacLoginClient(QUrl baseURL, HttpTransport transport)
    : MacLoginClient(std::move(baseURL), std::move(transport), Timeouts())
{
}

MacLoginClient::MacLoginClient(QUrl baseURL, HttpTransport transport, Timeouts timeouts)
    : m_baseURL(std::move(baseURL))
    , m_transport(transport ? std::move(transport) : NetworkHttpTransport::make())
    , m_timeouts(timeouts)
{
}

QCoro::Task<MacLoginRequest> MacLoginClient::createRequest() const
{
    return create(m_baseURL, m_transport, m_timeouts);
}

QCoro::Task<MacLoginPollResult> MacLoginClient::poll(QString deviceCode) const
{
    return pollRequest(m_baseURL, m_transport, m_timeouts, std::move(deviceCode));
}

QCoro::Task<> MacLoginClient::revokeSession(QString token) const
{
    return revoke(m_baseURL, m_transport, m_timeouts, std::move(token));
}

// Adds a slash only where the base path lacks one: "/app" and "/app/" both give
// "/app/api/mac/session" for kSessionPath. The path must not start with a slash itself, or the
// result would hold a double one.
QUrl MacLoginClient::endpoint(const QUrl &baseURL, const QString &path)
{
    QUrl url = baseURL;
    QString joined = url.path();
    if (!joined.endsWith(u'/'))
        joined += u'/';
    url.setPath(joined + path);
    return url;
}

// The blank test also turns away the empty token, which none_of alone would accept, since it is
// true of an empty range.
bool MacLoginClient::isSendableToken(const QString &token)
{
    // A token of nothing but spacing or invisible characters would be stored and sent as
    // if it were one, and the person would stay signed in with no working connection.
    return !token.trimmed().isEmpty() && std::none_of(token.cbegin(), token.cend(), [](QChar c) {
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            return false;
        }
    });
}

bool MacLoginClient::isOpenableVerificationURL(const QUrl &url, const QUrl &serviceURL)
{
    // These conditions come first because they bind both routes below: an https address with user
    // info is refused even on the service's own host.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    // Without this test a service address of some other scheme would let pages of that same scheme
    // through to the browser.
    const bool serviceIsWeb =
        serviceURL.scheme() == QLatin1String("http") || serviceURL.scheme() == QLatin1String("https");
    // Scheme, host and port must all match. For a service on http port 8080, a page on the same
    // host without a port counts as port 80 and is refused.
    return serviceIsWeb && url.scheme() == serviceURL.scheme() && url.host() == serviceURL.host()
        && defaultPort(url) == defaultPort(serviceURL);
}

QCoro::Task<MacLoginRequest> MacLoginClient::create(QUrl baseURL, HttpTransport transport, Timeouts timeouts)
{
    // The address is copied into post(), not moved, because decodeCreated() needs it after the
    // wait to compare the page's origin.
    const auto [status, answer] =
        co_await post(baseURL, std::move(transport), timeouts.request, QString::fromLatin1(kCreatePath), {});
    // Only 201 counts as created; even a 200 ends as an unexpected status.
    if (status == kCreated)
        co_return decodeCreated(answer, baseURL);
    if (status == kTooManyRequests)
        throw MacLoginError::rateLimited();
    throw MacLoginError::unexpectedStatus(status);
}

QCoro::Task<MacLoginPollResult> MacLoginClient::pollRequest(QUrl baseURL, HttpTransport transport, Timeouts timeouts,
                                                            QString deviceCode)
{
    QJsonObject body;
    body.insert(QString::fromLatin1("device_code"), deviceCode);
    const auto [status, answer] = co_await post(std::move(baseURL), std::move(transport), timeouts.request,
                                                QString::fromLatin1(kPollPath), std::move(body));
    // Only a 200 has its answer object examined; the other outcomes follow from the status alone.
    if (status == kOk) {
        const QJsonValue token = answer.value(QString::fromLatin1("token"));
        if (!token.isString())
            throw MacLoginError::malformedResponse(QString::fromLatin1("token is not a string"));
        // A token that no request header can carry would leave the person signed in and
        // never connected.
        if (!isSendableToken(token.toString()))
            throw MacLoginError::malformedResponse(
                QString::fromLatin1("token is blank or has control, invisible or spacing characters"));
        // The e-mail is optional: a missing, null or non-text value still gives an approval, just
        // without an address.
        const QJsonValue email = answer.value(QString::fromLatin1("email"));
        co_return MacLoginPollResult::approved(token.toString(),
                                               email.isString() ? std::optional(email.toString()) : std::nullopt);
    }
    if (status == kGone)
        co_return MacLoginPollResult::expired();
    if (status == kPreconditionRequired)
        co_return MacLoginPollResult::pending();
    // Here 429 is an ordinary result, so the caller can go on polling more slowly, whereas
    // create() throws for the same status.
    if (status == kTooManyRequests)
        co_return MacLoginPollResult::slowDown();
    throw MacLoginError::unexpectedStatus(status);
}

QCoro::Task<> MacLoginClient::revoke(QUrl baseURL, HttpTransport transport, Timeouts timeouts, QString token)
{
    HttpRequest request;
    request.method = "DELETE";
    request.url = endpoint(baseURL, QString::fromLatin1(kSessionPath));
    request.headers = commonHeaders();
    request.headers.append("Authorization", QByteArrayLiteral("Bearer ") + token.toUtf8());
    request.timeout = timeouts.revoke;

    const HttpResponse response = co_await transport(std::move(request));
    // The status is optional and must be tested before the line below dereferences it.
    if (!response.statusCode)
        throw MacLoginError::malformedResponse(QString::fromLatin1("not an HTTP response"));
    if (*response.statusCode != kNoContent)
        throw MacLoginError::unexpectedStatus(*response.statusCode);
}

QCoro::Task<std::pair<int, QJsonObject>> MacLoginClient::post(QUrl baseURL, HttpTransport transport,
                                                              std::chrono::milliseconds timeout, QString path,
                                                              QJsonObject body)
{
    HttpRequest request;
    request.method = "POST";
    request.url = endpoint(baseURL, path);
    request.headers = commonHeaders();
    request.headers.append("Content-Type", "application/json");
    // Creation passes an empty object, so its body is the two characters {}.
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.timeout = timeout;

    const HttpResponse response = co_await transport(std::move(request));
    if (!response.statusCode)
        throw MacLoginError::malformedResponse(QString::fromLatin1("not an HTTP response"));
    // The status decides; a body that is no JSON object is read as an empty one.
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    // Text that does not parse gives a document that is no object. A 429 with an HTML page thus
    // still reaches the caller as 429, and a 201 with a broken body fails later on its first
    // required key.
    co_return std::pair{*response.statusCode, document.isObject() ? document.object() : QJsonObject()};
}

MacLoginRequest MacLoginClient::decodeCreated(const QJsonObject &answer, const QUrl &serviceURL)
{
    MacLoginRequest request;
    request.deviceCode = requiredString(answer, QStringLiteral("device_code"));
    request.userCode = requiredString(answer, QStringLiteral("user_code"));
    // Strict mode makes a malformed address invalid, where QUrl's default mode would try to repair
    // it; the check below then refuses it.
    const QUrl verificationURL(requiredString(answer, QStringLiteral("verification_url")), QUrl::StrictMode);
    // The address goes to the browser: only pages that are safe to open pass.
    if (!isOpenableVerificationURL(verificationURL, serviceURL))
        throw MacLoginError::malformedResponse(QStringLiteral("verification_url is not an openable page"));
    request.verificationURL = verificationURL;
    request.expiresIn = requiredNumber(answer, QStringLiteral("expires_in"));
    // An interval of 0 or 0.2 is raised to 1 second, so that the service's answer cannot ask for
    // polling without a pause; 5 stays 5.
    request.interval = std::max(1.0, requiredNumber(answer, QStringLiteral("interval")));
    return request;
}
