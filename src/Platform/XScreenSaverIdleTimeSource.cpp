#include "Platform/XScreenSaverIdleTimeSource.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace {

Display *applicationDisplay()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application)
        return nullptr;
    auto *x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

} // namespace

bool XScreenSaverIdleTimeSource::isAvailable()
{
    Display *display = applicationDisplay();
    int eventBase = 0;
    int errorBase = 0;
    return display && XScreenSaverQueryExtension(display, &eventBase, &errorBase);
}

QCoro::Task<std::optional<std::chrono::milliseconds>> XScreenSaverIdleTimeSource::idleTime()
{
    // The query is one round trip to the local server, short enough for the main thread.
    if (!isAvailable())
        co_return std::nullopt;
    Display *display = applicationDisplay();
    XScreenSaverInfo *info = XScreenSaverAllocInfo();
    if (!info)
        co_return std::nullopt;
    std::optional<std::chrono::milliseconds> idle;
    if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info))
        idle = std::chrono::milliseconds(info->idle);
    XFree(info);
    co_return idle;
}
