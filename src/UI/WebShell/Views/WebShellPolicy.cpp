/*
 * Sorts URLs into decisions by comparing them with the one stored app address. Main-frame
 * navigations weigh origin and scheme, new windows the scheme alone. Responses and crash recovery
 * also single out the redeem path. The queries change no state, so they may run in any order.
 */
#include "UI/WebShell/Views/WebShellPolicy.h"

#include "Networking/AccountApi/WebSessionCodeClient.h"

namespace {

constexpr int kUnauthorised = 401;
constexpr int kTooManyRequests = 429;
constexpr int kFirstErrorStatus = 400;

// Schemes compare exactly. Both QUrl and the web engine hand schemes over lower-cased
// already, so an upper-case spelling never gets this far.
QString writtenScheme(const QUrl &url)
{
    return url.scheme();
}

// A missing host becomes nullopt, so two addresses without a host compare equal.
std::optional<QString> optionalHost(const QUrl &url)
{
    const QString host = url.host();
    if (host.isEmpty())
        return std::nullopt;
    return host.toLower();
}

} // namespace

WebShellPolicy::WebShellPolicy(QUrl appURL)
    : m_appURL(std::move(appURL))
{
}

WebShellPolicy::Decision WebShellPolicy::decideMainFrame(const QUrl &url) const
{
    if (writtenScheme(url) == QLatin1String("about"))
        return Decision::allow();
    // The origin test comes first: an https app page also passes the external-scheme test and
    // would otherwise open in the browser.
    if (isApp(url))
        return isLogin(url) ? Decision::reauthenticate() : Decision::allow();
    if (isExternalScheme(url))
        return Decision::openExternally(url);
    return Decision::cancel();
}

WebShellPolicy::Decision WebShellPolicy::decideNewWindow(const QUrl &url) const
{
    if (url.isEmpty())
        return Decision::cancel();
    return isExternalScheme(url) ? Decision::openExternally(url) : Decision::cancel();
}

WebShellPolicy::Decision WebShellPolicy::decideResponse(const QUrl &url, int httpStatus) const
{
    if (!isApp(url) || url.path() != QLatin1String(WebSessionCodeClient::kRedeemPath))
        return Decision::allow();
    // The exact codes precede the range test, which would swallow them: 401 asks for a new
    // sign-in, 429 gives RateLimited, and 503 falls through to Unavailable.
    if (httpStatus == kUnauthorised)
        return Decision::reauthenticate();
    if (httpStatus == kTooManyRequests)
        return Decision::fail(WebShellFailure::RateLimited);
    if (httpStatus >= kFirstErrorStatus)
        return Decision::fail(WebShellFailure::Unavailable);
    return Decision::allow();
}

bool WebShellPolicy::reloadsAfterCrash(const QUrl &url) const
{
    // decideMainFrame already rules out the login page and other origins; "about" and the redeem
    // path need tests of their own because it allows both.
    return !url.isEmpty() && writtenScheme(url) != QLatin1String("about") && decideMainFrame(url) == Decision::allow()
        && url.path() != QLatin1String(WebSessionCodeClient::kRedeemPath);
}

bool WebShellPolicy::isApp(const QUrl &url) const
{
    const QString scheme = writtenScheme(url);
    const QString appScheme = writtenScheme(m_appURL);
    if (scheme != appScheme)
        return false;
    if (optionalHost(url) != optionalHost(m_appURL))
        return false;
    return port(url) == port(m_appURL);
}

bool WebShellPolicy::isLogin(const QUrl &url)
{
    QString path = url.path();
    // Cuts "/users/log-in//" to "/users/log-in"; the size test keeps a bare "/" from becoming
    // empty.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path == QLatin1String(kLoginPath);
}

std::optional<int> WebShellPolicy::port(const QUrl &url)
{
    // An https address without a port and one with port 443 both give 443, so isApp sees one
    // origin.
    if (url.port() != -1)
        return url.port();
    const QString scheme = writtenScheme(url);
    if (scheme == QLatin1String("http"))
        return 80;
    if (scheme == QLatin1String("https"))
        return 443;
    return std::nullopt;
}

bool WebShellPolicy::isExternalScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}
