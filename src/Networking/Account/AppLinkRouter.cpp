#include "Networking/Account/AppLinkRouter.h"

#include "Logging/Logger.h"
#include "Networking/Account/OAuthManager.h"
#include "Networking/Account/SignInFlow.h"

#include <QUrl>

AppLinkRouter::AppLinkRouter(OAuthManager &oauthManager, SignInFlow &signIn, std::function<void()> showApp)
    : m_oauthManager(&oauthManager)
    , m_signIn(&signIn)
    , m_showApp(std::move(showApp))
{
}

namespace {

// The scheme as the link writes it; empty when the text starts with none.
QString writtenScheme(const QString &link)
{
    const qsizetype colon = link.indexOf(u':');
    return colon > 0 ? link.left(colon) : QString();
}

} // namespace

QString AppLinkRouter::writtenHost(const QString &link)
{
    const QString text = link.trimmed();
    const QString scheme = writtenScheme(text);
    if (scheme.isEmpty())
        return {};
    const QStringView rest = QStringView(text).mid(scheme.size() + 1);
    if (!rest.startsWith(u"//"))
        return {};
    QStringView authority = rest.mid(2);
    for (qsizetype i = 0; i < authority.size(); ++i) {
        if (authority[i] == u'/' || authority[i] == u'?' || authority[i] == u'#') {
            authority = authority.left(i);
            break;
        }
    }
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0)
        authority = authority.mid(at + 1);
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        return close >= 0 ? authority.left(close + 1).toString() : authority.toString();
    }
    if (const qsizetype colon = authority.lastIndexOf(u':'); colon >= 0)
        authority = authority.left(colon);
    return authority.toString();
}

bool AppLinkRouter::isHandled(const QString &link)
{
    // QUrl would read "WENDELBROOK://Open" as our link: it keeps scheme and host in lower
    // case. The link must also be a URL at all.
    const QString text = link.trimmed();
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && writtenScheme(text) == kScheme && writtenHost(text) == kOpenHost && url.host() == kOpenHost;
}

QCoro::Task<> AppLinkRouter::open(QString link)
{
    if (!isHandled(link)) {
        const QString written = writtenHost(link);
        const QString host = written.isEmpty() ? QStringLiteral("no host") : written;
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
