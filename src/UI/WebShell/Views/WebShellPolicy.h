#pragma once

#include "UI/WebShell/Protocol/WebShellFailure.h"

#include <QUrl>

#include <optional>

// Which navigations the web-app window follows. The window shows only the service's own
// web app: its pages load in the window, its login page asks the hand-off for a fresh
// code, web and mail links elsewhere go to the desktop's browser or mail client, and
// everything else is dropped. Pure rules over one origin; the window controller carries
// the decisions out.
class WebShellPolicy {
public:
    struct Decision {
        enum class Kind { Fail, OpenExternally, Allow, Cancel, Reauthenticate };
        Kind kind = Kind::Cancel;
        WebShellFailure failure = WebShellFailure::Unavailable; // Fail only
        QUrl url;                                               // OpenExternally only

        static Decision fail(WebShellFailure failure) { return {Kind::Fail, failure, {}}; }
        static Decision openExternally(QUrl url)
        {
            return {Kind::OpenExternally, WebShellFailure::Unavailable, std::move(url)};
        }
        static Decision allow() { return {Kind::Allow, WebShellFailure::Unavailable, {}}; }
        static Decision cancel() { return {}; }
        static Decision reauthenticate() { return {Kind::Reauthenticate, WebShellFailure::Unavailable, {}}; }

        bool operator==(const Decision &other) const
        {
            return kind == other.kind && (kind != Kind::Fail || failure == other.failure)
                && (kind != Kind::OpenExternally || url == other.url);
        }
    };

    static constexpr const char *kLoginPath = "/users/log-in";

    explicit WebShellPolicy(QUrl appURL);

    // A navigation of the window's main frame.
    Decision decideMainFrame(const QUrl &url) const;
    // A link or script asking for a new window: never one of ours, whatever the origin.
    Decision decideNewWindow(const QUrl &url) const;
    // A finished main-frame load of an app page with this HTTP status: only the redeem
    // post's own answer can fail the window; every other page shows what it got.
    Decision decideResponse(const QUrl &url, int httpStatus) const;
    // After the page's renderer ended while showing this URL: true to reload it, false
    // for a fresh hand-off (no page, the login page, the redeem post, another origin,
    // "about:"), since reloading those would repeat a spent post or leave the app.
    bool reloadsAfterCrash(const QUrl &url) const;

    // Same origin as the web app: scheme as written (case-sensitive), host in any case,
    // effective port.
    bool isApp(const QUrl &url) const;
    // The web app's login page, trailing slashes aside; query and fragment play no part.
    static bool isLogin(const QUrl &url);
    // The explicit port, else 80 for "http" and 443 for "https" exactly as written.
    static std::optional<int> port(const QUrl &url);
    // Whether the scheme, in any case, may be handed to the desktop.
    static bool isExternalScheme(const QUrl &url);

private:
    QUrl m_appURL;
};
