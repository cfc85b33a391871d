/*
 * Decides by comparing path strings alone, without touching the file system; the order of the
 * tests matters, as the first that applies settles the answer.
 */
#include "Install/ApplicationMovePolicy.h"

namespace {

// The added "/" keeps "/home/u/Downloads2/x" from counting as inside "/home/u/Downloads". Without
// the empty check, an unknown folder would match every absolute path.
bool isInside(const QString &path, const QString &folder)
{
    return !folder.isEmpty() && path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

bool ApplicationMovePolicy::shouldOffer(const ApplicationLaunch &launch)
{
    if (launch.isDebugBuild)
        return false;
    if (!launch.bundlePath.startsWith(QLatin1Char('/')))
        return false;
    if (launch.declinedVersion && *launch.declinedVersion == launch.version)
        return false;
    // Tested before the removable prefixes, so a home under "/mnt/" does not bring an offer for an
    // AppImage already in its Applications folder.
    if (isInstalled(launch.originalPath, launch.homeDirectory))
        return false;
    for (const char *removable : {"/media/", "/run/media/", "/mnt/"}) {
        if (launch.originalPath.startsWith(QLatin1String(removable)))
            return true;
    }
    return isInside(launch.originalPath, launch.downloadDirectory);
}

bool ApplicationMovePolicy::isInstalled(const QString &path, const QString &homeDirectory)
{
    return path.startsWith(QLatin1String("/opt/")) || isInside(path, homeDirectory + QStringLiteral("/Applications"));
}
