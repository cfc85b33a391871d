#pragma once

// The preferences window, as the delegate routes to it. It is made once and kept, so a
// second request brings back the same window where it was left.
class PreferencesWindowControlling {
public:
    virtual ~PreferencesWindowControlling() = default;
    // Shows the window, raised and active.
    virtual void present() = 0;
};
