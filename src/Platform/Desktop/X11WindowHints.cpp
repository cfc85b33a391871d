#include "Platform/Desktop/X11WindowHints.h"

#include <QGuiApplication>
#include <QWindow>

// Xlib's macros (None, Bool, Status…) clash with Qt's names: include it last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

Display *x11Display()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

} // namespace

bool X11WindowHints::setOnAllDesktops(QWindow &window)
{
    Display *display = x11Display();
    if (!display)
        return false;
    const ::Window id = window.winId();
    const Atom desktopAtom = XInternAtom(display, "_NET_WM_DESKTOP", False);
    // Format-32 property data is an array of long in Xlib, whatever the long's width.
    const long all = long(kAllDesktops);
    XChangeProperty(display, id, desktopAtom, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&all), 1);
    if (window.isVisible()) {
        // A mapped window's workspace belongs to the window manager: ask it.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = id;
        event.xclient.message_type = desktopAtom;
        event.xclient.format = 32;
        event.xclient.data.l[0] = all;
        event.xclient.data.l[1] = 1; // from an application
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
    }
    XFlush(display);
    return true;
}

std::optional<quint32> X11WindowHints::desktop(QWindow &window)
{
    Display *display = x11Display();
    if (!display)
        return std::nullopt;
    const Atom desktopAtom = XInternAtom(display, "_NET_WM_DESKTOP", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    const int status = XGetWindowProperty(display, window.winId(), desktopAtom, 0, 1, False, XA_CARDINAL, &type,
                                          &format, &count, &remaining, &data);
    std::optional<quint32> result;
    if (status == Success && data && format == 32 && count == 1)
        result = quint32(*reinterpret_cast<const long *>(data));
    if (data)
        XFree(data);
    return result;
}
