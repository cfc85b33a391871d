#pragma once

// The updater as the menus use it.
class UpdateChecking {
public:
    virtual ~UpdateChecking() = default;
    // False while updates are off or a check is already running.
    virtual bool canCheckForUpdates() const = 0;
    // A check the user asked for; the updater shows its own progress and result.
    virtual void checkForUpdates() = 0;
    // The user asked for the latest version, because the service no longer accepts this
    // one: a check while updates are on, else the release page in the browser.
    virtual void getLatestVersion() = 0;
};
