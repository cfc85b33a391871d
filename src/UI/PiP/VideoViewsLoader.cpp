/*
 * Looks up the module's registration function by name, calls it and remembers that in a
 * process-wide flag. The flag is set only after the call, so a failed load leaves it false and the
 * next request tries again.
 */
#include "UI/PiP/VideoViewsLoader.h"

#include "Config/Companions.h"
#include "Platform/ModuleEntry.h"

namespace {

bool g_registered = false;

} // namespace

bool VideoViewsLoader::ensureRegistered()
{
    if (g_registered)
        return true;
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
    g_registered = true;
    return true;
}

bool VideoViewsLoader::isRegistered()
{
    return g_registered;
}
