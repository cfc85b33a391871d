#pragma once

#include "Install/ApplicationLaunch.h"

#include <QString>

// Whether to offer moving the AppImage into ~/Applications. Pure text rules, all
// comparisons case-sensitive.
class ApplicationMovePolicy {
public:
    // In this order: a debug build, no AppImage, or a version the user declined get no
    // offer; an AppImage already in ~/Applications or under /opt gets none; one on
    // removable media (/media/, /run/media/, /mnt/) or in the download folder gets one;
    // anywhere else (the desktop, say) gets none.
    static bool shouldOffer(const ApplicationLaunch &launch);
    static bool isInstalled(const QString &path, const QString &homeDirectory);
};
