#pragma once

#include "App/AppDelegate.h"

#include <functional>
#include <memory>

class AppWindowControlling;
class OAuthManager;
class SignInFlow;

// The application's own welcome and preferences windows, as the delegate's window
// factories. Tests give the delegate fakes instead.
namespace DesktopWindows {

// `account` is the account manager whose sign-in state the welcome window follows.
AppDelegate::WindowFactories factories(AppDelegate &delegate, std::function<SignInFlow *()> signInFlow,
                                       std::function<OAuthManager *()> account);

// The web-app window, in its own program (WebShellProcess): the delegate's token, sign-in
// and sign-out.
std::unique_ptr<AppWindowControlling> webWindow(AppDelegate &delegate);

} // namespace DesktopWindows
