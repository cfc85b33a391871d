#pragma once

#include <QString>

#include <optional>

// Where and what the running application is, for the move offer.
struct ApplicationLaunch {
    // The AppImage file this process runs from; empty when it is not an AppImage.
    QString bundlePath;
    // The same path: Linux has no translocation, so the file is where it runs from.
    QString originalPath;
    QString homeDirectory;
    // The user's download folder (XDG), without a trailing "/".
    QString downloadDirectory;
    bool isDebugBuild = false;
    QString version;
    std::optional<QString> declinedVersion;

    bool operator==(const ApplicationLaunch &) const = default;
};
