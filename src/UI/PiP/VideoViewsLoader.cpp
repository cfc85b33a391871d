#include "UI/PiP/VideoViewsLoader.h"

#include "Config/Companions.h"
#include "Logging/Logger.h"

#include <QLibrary>

namespace {

const QString kComponent = QStringLiteral("pip");
bool g_registered = false;

} // namespace

bool VideoViewsLoader::ensureRegistered()
{
    return ensureRegistered(Companions::videoViewsModule());
}

bool VideoViewsLoader::ensureRegistered(const QString &modulePath)
{
    if (g_registered)
        return true;
    if (modulePath.isEmpty()) {
        Logger::shared().error(kComponent, "The video views module was not found");
        return false;
    }
    // Never unloaded: the types it registered stay in use for the rest of the run.
    QLibrary module(modulePath);
    using Register = void (*)();
    const auto registerViews = reinterpret_cast<Register>(module.resolve("wendelbrook_register_video_views"));
    if (!registerViews) {
        Logger::shared().error(kComponent, {"The video views module could not be loaded: ", priv(module.errorString())});
        return false;
    }
    registerViews();
    return g_registered;
}

bool VideoViewsLoader::isRegistered()
{
    return g_registered;
}

void VideoViewsLoader::markRegistered()
{
    g_registered = true;
}
