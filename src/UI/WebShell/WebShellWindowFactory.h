#pragma once

#include "UI/Windows/AppWindowControlling.h"

#include <memory>

class AppDelegate;

// Makes the application's web-app window controller: the hand-off with the code client
// on the service, the token the delegate holds (read from the keychain when none is
// loaded), the policy on the service's origin, the delegate's sign-in and sign-out.
class WebShellWindowFactory {
public:
    static std::unique_ptr<AppWindowControlling> make(AppDelegate &delegate);
};
