#pragma once

#include "UI/Menubar/Controller/MenubarController.h"

#include <functional>

class OAuthManager;
class SignInFlow;

// The menu-bar controller's on-screen pieces on a real desktop: the tray item, the
// dropdown panel with its QML root, the outside-click monitor and the "Session complete"
// card. Tests give the controller fakes instead.
namespace DesktopMenubar {

// `signInFlow` and `oauthManager` are asked when the panel is made; the dropdown's sign-in
// card follows the flow and its log-in prompt the account manager (empty or null: the
// shared one).
MenubarController::Factories factories(std::function<SignInFlow *()> signInFlow,
                                       std::function<OAuthManager *()> oauthManager = {});

} // namespace DesktopMenubar
