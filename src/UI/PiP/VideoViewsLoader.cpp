#include "UI/PiP/VideoViewsLoader.h"

#include "Config/Companions.h"
#include "Platform/ModuleEntry.h"

namespace {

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
    using Register = void (*)();
    const auto registerViews = reinterpret_cast<Register>(ModuleEntry::resolve(
        modulePath, kRegisterSymbol, QStringLiteral("pip"), QStringLiteral("video views module")));
    if (!registerViews)
        return false;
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
