#pragma once

// The welcome window's controller, as the delegate routes to it.
class WelcomeWindowControlling {
public:
    virtual ~WelcomeWindowControlling() = default;
    virtual void show(bool isSignedIn) = 0;
    virtual void update(bool isSignedIn) = 0;
};
