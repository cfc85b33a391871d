#include "support/WindowManager.h"
#include "support/WaitUntil.h"

#include <QGuiApplication>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

// Xlib's macros clash with Qt's names: include it last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

Display *display()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// The values of a window's format-32 property named `name`, up to `most`; none where it has none.
QList<unsigned long> property(Display *x, ::Window window, const char *name, Atom type, long most)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    QList<unsigned long> values;
    if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, most, False, type, &actualType, &format, &count,
                           &remaining, &data)
            == Success
        && data && format == 32) {
        // Format-32 data is an array of long in Xlib, whatever the long's width.
        const auto *read = reinterpret_cast<const unsigned long *>(data);
        values = QList<unsigned long>(read, read + count);
    }
    if (data)
        XFree(data);
    return values;
}

// Asks the window manager for the frame extents of a window it never maps, which it writes
// there when it handles the question; answers that window. The answer comes after every request
// this process sent before the question.
::Window askForAnswer(Display *x)
{
    static const ::Window probe = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    XDeleteProperty(x, probe, XInternAtom(x, "_NET_FRAME_EXTENTS", False));
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = probe;
    request.xclient.message_type = XInternAtom(x, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    // Qt's own requests share this connection and leave before it.
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(x);
    return probe;
}

bool answered(Display *x, ::Window probe)
{
    return property(x, probe, "_NET_FRAME_EXTENTS", AnyPropertyType, 4).size() == 4;
}

// Changes a property of the root window, which the window manager watches: an event that
// reaches it and asks for nothing.
void nudge(Display *x)
{
    const long value = 0;
    XChangeProperty(x, DefaultRootWindow(x), XInternAtom(x, "_WENDELBROOK_TEST_NUDGE", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(&value), 1);
    XFlush(x);
}

} // namespace

WindowManager::~WindowManager()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool WindowManager::start()
{
    if (isRunning())
        return true;
    if (!display()) {
        m_skipReason = QStringLiteral("needs an X display (QT_QPA_PLATFORM=xcb under xvfb-run; run through ctest)");
        return false;
    }
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty()) {
        m_skipReason = QStringLiteral("openbox is not installed (scripts/install-deps.sh installs it)");
        return false;
    }
    // No session manager here; its messages go to the test's output.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(openbox, {QStringLiteral("--sm-disable")});
    if (!m_process.waitForStarted(int(kWaitLimit.count()))) {
        m_failure = QStringLiteral("openbox did not start: ") + m_process.errorString();
        return false;
    }
    if (!QTest::qWaitFor([this] { return isManaged() || !isRunning(); }, int(kWaitLimit.count())) || !isManaged()) {
        m_failure = QStringLiteral("openbox did not take the display in time");
        return false;
    }
    // Openbox announces itself before its start-up is over, and what reaches it meanwhile (a
    // window shown, a question) may be read into a queue of its own, which its main loop does
    // not look at until something else reaches it: a window shown first thing stayed unmanaged.
    // It is ready once it answers; until then a nudge now and then wakes it.
    Display *x = display();
    const ::Window probe = askForAnswer(x);
    QTimer nudging;
    QObject::connect(&nudging, &QTimer::timeout, [x] { nudge(x); });
    nudging.start(50);
    if (!waitUntil([&] { return answered(x, probe) || !isRunning(); }) || !answered(x, probe)) {
        m_failure = QStringLiteral("openbox did not begin to handle requests in time");
        return false;
    }
    return true;
}

bool WindowManager::isManaged()
{
    Display *x = display();
    return x && property(x, DefaultRootWindow(x), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1).size() == 1;
}

quintptr WindowManager::inputFocus()
{
    Display *x = display();
    if (!x)
        return 0;
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    return focus == PointerRoot ? 0 : quintptr(focus);
}

QList<quintptr> WindowManager::stacking()
{
    Display *x = display();
    QList<quintptr> windows;
    if (x) {
        for (const unsigned long window :
             property(x, DefaultRootWindow(x), "_NET_CLIENT_LIST_STACKING", XA_WINDOW, 4096))
            windows.append(quintptr(window));
    }
    return windows;
}

bool WindowManager::sync()
{
    Display *x = display();
    if (!x)
        return false;
    const ::Window probe = askForAnswer(x);
    return waitUntil([&] { return answered(x, probe); });
}
