#include "UI/WebShell/Protocol/WebShellHandoff.h"

#include "Logging/Logger.h"
#include "Networking/AccountApi/WebSessionCodeError.h"
#include "Platform/CancelledError.h"

#include <exception>

WebShellHandoff::WebShellHandoff(WebSessionCodeClient client, TokenSource token)
    : m_client(std::move(client))
    , m_token(std::move(token))
{
}

QCoro::Task<WebShellHandoff::Step> WebShellHandoff::begin(std::optional<QString> returnTo)
{
    m_returnTo = std::move(returnTo);
    m_hasRetried = false;
    return mint();
}

QCoro::Task<WebShellHandoff::Step> WebShellHandoff::reauthenticate()
{
    if (m_hasRetried) {
        co_return Step::fail(WebShellFailure::Looped);
    }
    m_hasRetried = true;
    co_return co_await mint();
}

QCoro::Task<WebShellHandoff::Step> WebShellHandoff::mint()
{
    // Everything of this object is copied before the first suspension: the window
    // controller may start another step, or go away, while this one waits, and a dropped
    // step must not touch what the newer one set.
    const WebSessionCodeClient client = m_client;
    const std::optional<QString> returnTo = m_returnTo;
    const TokenSource tokenSource = m_token;
    if (!tokenSource)
        co_return Step::signIn();
    const std::optional<QString> token = co_await tokenSource();
    if (!token)
        co_return Step::signIn();
    try {
        const QString code = co_await client.mint(*token);
        co_return Step::load(client.redeemRequest(code, returnTo));
    } catch (const WebSessionCodeError &error) {
        if (error.kind() == WebSessionCodeError::Kind::Unauthorised)
            co_return Step::signIn();
        if (error.kind() == WebSessionCodeError::Kind::RateLimited)
            co_return Step::fail(WebShellFailure::RateLimited);
        Logger::shared().error("web-shell", {"Web session code failed: ", priv(Logger::summary(error))});
    } catch (const CancelledError &) {
        // The window went before the code came (its program ends under the exchange): no
        // one waits for this step, and an error line would become an error report.
        Logger::shared().debug("web-shell", "Web session code no longer awaited");
    } catch (const std::exception &error) {
        Logger::shared().error("web-shell", {"Web session code failed: ", priv(Logger::summary(error))});
    }
    co_return Step::fail(WebShellFailure::Unavailable);
}
