#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUrl>

#include <functional>

class OAuthManager;
class SignInFlow;

// Decides what an app link does. "wendelbrook://open" (any path, query or fragment)
// brings the application forward and, when nobody is signed in and no sign-in is under
// way, starts one; every other link is logged and ignored. Main thread only.
class AppLinkRouter {
public:
    static inline const QString kScheme = QStringLiteral("wendelbrook");
    static inline const QString kOpenHost = QStringLiteral("open");

    // showApp brings the application's user interface forward; empty does nothing.
    AppLinkRouter(OAuthManager &oauthManager, SignInFlow &signIn, std::function<void()> showApp);

    // Acts on one link. Never fails.
    QCoro::Task<> open(QUrl url);

    static bool isHandled(const QUrl &url);

private:
    QPointer<OAuthManager> m_oauthManager;
    QPointer<SignInFlow> m_signIn;
    std::function<void()> m_showApp;
};
