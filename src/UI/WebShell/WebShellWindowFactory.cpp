/*
 * Builds the window controller and ties its token requests, sign-in and sign-out to the delegate.
 * The same server address goes to the code client and the policy, so codes are redeemed against
 * the origin the window accepts.
 */
#include "UI/WebShell/WebShellWindowFactory.h"

#include "AppDelegate.h"
#include "Config/AppConfig.h"
#include "Networking/WebSessionCodeClient.h"
#include "UI/WebShell/WebShellWindowController.h"

#include <QPointer>

std::unique_ptr<AppWindowControlling> WebShellWindowFactory::make(AppDelegate &delegate)
{
    // The callbacks outlast this call and hold a guarded pointer, which turns null if the delegate
    // is destroyed first.
    QPointer<AppDelegate> owner(&delegate);
    WebShellHandoff handoff(WebSessionCodeClient(AppConfig::serverURL()),
                            [owner]() -> QCoro::Task<std::optional<QString>> {
                                // Without a delegate the answer is no token.
                                if (!owner)
                                    co_return std::nullopt;
                                co_return co_await owner->loadedToken();
                            });
    WebShellWindowController::Options options;
    options.signIn = [owner] {
        if (owner)
            owner->signInFromAppWindow();
    };
    options.signOut = [owner] {
        if (owner)
            owner->signOutRequested();
    };
    return std::make_unique<WebShellWindowController>(std::move(handoff), WebShellPolicy(AppConfig::serverURL()),
                                                      std::move(options));
}
