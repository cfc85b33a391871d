#pragma once

#include "AppDelegate.h"

#include <functional>

class SignInFlow;

// The application's own welcome and preferences windows, as the delegate's window
// factories. Tests give the delegate fakes instead.
namespace DesktopWindows {

AppDelegate::WindowFactories factories(AppDelegate &delegate, std::function<SignInFlow *()> signInFlow);

} // namespace DesktopWindows
