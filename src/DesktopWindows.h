#pragma once

#include "AppDelegate.h"

#include <functional>

class OAuthManager;
class SignInFlow;

// The application's own welcome and preferences windows, as the delegate's window
// factories. Tests give the delegate fakes instead.
namespace DesktopWindows {

// `account` is the account manager whose sign-in state the welcome window follows.
AppDelegate::WindowFactories factories(AppDelegate &delegate, std::function<SignInFlow *()> signInFlow,
                                       std::function<OAuthManager *()> account);

} // namespace DesktopWindows
