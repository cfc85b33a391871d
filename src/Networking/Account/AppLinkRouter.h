#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>

class OAuthManager;
class SignInFlow;

// Decides what an app link does. "wendelbrook://open" (any path, query or fragment)
// brings the application forward and, when nobody is signed in and no sign-in is under
// way, starts one; every other link is logged and ignored. Scheme and host count as the
// link writes them: "wendelbrook://Open" is another link. Main thread only.
class AppLinkRouter {
public:
    static inline const QString kScheme = QStringLiteral("wendelbrook");
    static inline const QString kOpenHost = QStringLiteral("open");

    // showApp brings the application's user interface forward; empty does nothing.
    AppLinkRouter(OAuthManager &oauthManager, SignInFlow &signIn, std::function<void()> showApp);

    // Acts on one link, given as the text that arrived. Never fails.
    QCoro::Task<> open(QString link);

    static bool isHandled(const QString &link);
    // The host as the link writes it (without user and port); empty when it has none.
    static QString writtenHost(const QString &link);

private:
    QPointer<OAuthManager> m_oauthManager;
    QPointer<SignInFlow> m_signIn;
    std::function<void()> m_showApp;
};
