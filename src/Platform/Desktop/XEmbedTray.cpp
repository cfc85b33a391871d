/*
 * Goes from the running application to its X11 display and asks the server who owns the tray
 * selection.
 */
#include "Platform/Desktop/XEmbedTray.h"

#include <QByteArray>
#include <QGuiApplication>

#include <X11/Xlib.h>

bool XEmbedTray::isPresent()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    // With default screen 0 the name is "_NET_SYSTEM_TRAY_S0"; other screens of the display are
    // not asked.
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.constData(), False);
    return selection != None && XGetSelectionOwner(display, selection) != None;
}
