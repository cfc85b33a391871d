#include "Networking/Account/AppLinkRouter.h"

#include "Logging/Logger.h"
#include "Networking/Account/OAuthManager.h"
#include "Networking/Account/SignInFlow.h"

AppLinkRouter::AppLinkRouter(OAuthManager &oauthManager, SignInFlow &signIn, std::function<void()> showApp)
    : m_oauthManager(&oauthManager)
    , m_signIn(&signIn)
    , m_showApp(std::move(showApp))
{
}

bool AppLinkRouter::isHandled(const QUrl &url)
{
    // QUrl keeps scheme and host in lower case, as URLs compare them.
    return url.scheme() == kScheme && url.host() == kOpenHost;
}

QCoro::Task<> AppLinkRouter::open(QUrl url)
{
    if (!isHandled(url)) {
        const QString host = url.host().isEmpty() ? QStringLiteral("no host") : url.host();
        Logger::shared().info(QStringLiteral("app"), {"Ignored link to ", pub(host)});
        co_return;
    }

    // Copies: the router may be replaced while this link is acted on.
    const std::function<void()> showApp = m_showApp;
    const QPointer<OAuthManager> oauth = m_oauthManager;
    const QPointer<SignInFlow> signIn = m_signIn;
    if (showApp)
        showApp();
    if (!oauth || !signIn)
        co_return;

    co_await oauth->loadTokenIfNeeded();
    if (!oauth || oauth->currentToken() || !signIn)
        co_return;

    switch (signIn->state().kind()) {
    case SignInState::Kind::Waiting:
    case SignInState::Kind::Requesting:
        // A sign-in is already under way.
        co_return;
    default:
        break;
    }
    co_await signIn->begin();
}
