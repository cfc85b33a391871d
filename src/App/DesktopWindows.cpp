/*
 * Builds the windows that the delegate opens, and ties their buttons and queries back to it. The
 * welcome and preferences makers run later, when a window is wanted, so they look up the sign-in
 * flow, account and theme at that time. The web-app window instead gets its callbacks in an
 * options object. Callbacks that need the delegate hold it through a guarded pointer and check it
 * on each call.
 */
#include "App/DesktopWindows.h"

#include "Networking/Account/OAuthManager.h"
#include "Networking/Account/SignInFlow.h"
#include "Settings/UserDefaults.h"
#include "UI/Menubar/Controller/MenubarControl.h"
#include "UI/Menubar/StatusItem/StatusItemRenderer.h"
#include "UI/PreferencesWindow.h"
#include "UI/Theme/AppTheme.h"
#include "UI/Welcome/MenuBarIconReach.h"
#include "UI/WebShell/WebShellProcess.h"
#include "UI/Welcome/WelcomeWindowController.h"

#include <QPointer>

namespace DesktopWindows {

AppDelegate::WindowFactories factories(AppDelegate &delegate, std::function<SignInFlow *()> signInFlow,
                                       std::function<OAuthManager *()> account)
{
    AppDelegate::WindowFactories result;
    QPointer<AppDelegate> owner(&delegate);
    result.welcome = [owner, signInFlow, account]() -> std::unique_ptr<WelcomeWindowControlling> {
        WelcomeWindowController::Actions actions;
        actions.iconReach = [owner] {
            // With the delegate gone or no controller set yet, the hosts are worked out as if
            // there were no status item.
            MenubarControl *controller = owner ? owner->menubarController() : nullptr;
            return MenuBarIconReach::reach(MenuBarIconReach::currentHosts(controller && controller->hasStatusItem()));
        };
        actions.openPanel = [owner] {
            if (owner)
                owner->showPanel();
        };
        // Called on each sign-in request, so `signInFlow` must not be empty, whereas `account` may
        // be.
        actions.beginSignIn = [signInFlow] { SignInFlow::beginDetached(signInFlow(), QStringLiteral("welcome")); };
        actions.account = account ? account() : nullptr;
        StatusItemRenderer renderer;
        const QImage logo = WelcomeWindowController::trayLogo(renderer, AppTheme::current().isDark);
        return std::make_unique<WelcomeWindowController>(WelcomePreference(UserDefaults::standard()), logo,
                                                         std::move(actions));
    };
    result.preferences = [](PreferencesManager &preferences,
                            UpdateChecking &updater) -> std::unique_ptr<PreferencesWindowControlling> {
        return std::make_unique<PreferencesWindow>(preferences, updater, UserDefaults::standard());
    };
    // The `appWindow` maker stays empty here; `webWindow` builds that window separately.
    return result;
}

std::unique_ptr<AppWindowControlling> webWindow(AppDelegate &delegate)
{
    QPointer<AppDelegate> owner(&delegate);
    WebShellProcess::Options options;
    options.token = [owner]() -> QCoro::Task<std::optional<QString>> {
        // A destroyed delegate gives the same answer as having no token.
        if (!owner)
            co_return std::nullopt;
        co_return co_await owner->loadedToken();
    };
    options.signIn = [owner] {
        if (owner)
            owner->signInFromAppWindow();
    };
    options.signOut = [owner] {
        if (owner)
            owner->signOutRequested();
    };
    return std::make_unique<WebShellProcess>(std::move(options));
}

} // namespace DesktopWindows
