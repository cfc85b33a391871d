#include "support/WindowManager.h"
#include "support/WaitUntil.h"

#include <QGuiApplication>
#include <QStandardPaths>
#include <QTest>

// Xlib's macros clash with Qt's names: include it last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

Display *display()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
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
    return true;
}

bool WindowManager::isManaged()
{
    Display *x = display();
    if (!x)
        return false;
    const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    const int status = XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW, &type, &format,
                                          &count, &remaining, &data);
    const bool managed = status == Success && data && count == 1;
    if (data)
        XFree(data);
    return managed;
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
