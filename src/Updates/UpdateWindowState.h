#pragma once

#include "Updates/UpdateItem.h"

#include <QString>

// What the update window shows; the updater owns it and the window follows it.
struct UpdateWindowState {
    enum class Kind {
        Hidden,
        Checking,      // a check the user asked for is running
        UpToDate,      // ... and found nothing newer
        CheckFailed,   // ... and failed
        Found,         // an update to offer
        Installing,    // downloading, verifying, replacing
        InstallFailed, // nothing was installed
    };

    Kind kind = Kind::Hidden;
    UpdateItem item;        // Found, Installing, InstallFailed
    QString currentVersion; // the running version
    // Why a check or install failed, in words for the user.
    QString failure;

    bool operator==(const UpdateWindowState &) const = default;
};
