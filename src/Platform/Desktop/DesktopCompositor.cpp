#include "Platform/Desktop/DesktopCompositor.h"

#include "Logging/Logger.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include <xcb/xcb.h>

// Xlib's macros (None, Bool, Status…) clash with Qt's names: include it last.
#include <X11/Xlib.h>

namespace {

Display *x11Display()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// The XFixes extension's SelectionNotify, relative to the extension's first event.
constexpr int kXFixesSelectionNotify = 0;

// Qt's own connection asks the display for the XFixes selection events of this selection
// (it follows compositing for its own windows): a new owner, and an owner's window or
// client going away. Any of them is a reason to ask again, after the event loop has
// delivered it.
class OwnerWatch : public QAbstractNativeEventFilter {
public:
    OwnerWatch(int eventType, DesktopCompositor &compositor)
        : m_eventType(eventType)
        , m_compositor(&compositor)
    {
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != m_eventType)
            return false;
        QTimer::singleShot(0, m_compositor.data(), [compositor = m_compositor] {
            if (compositor)
                compositor->refresh();
        });
        return false;
    }

private:
    int m_eventType;
    QPointer<DesktopCompositor> m_compositor;
};

} // namespace

DesktopCompositor &DesktopCompositor::shared()
{
    static auto *instance = new DesktopCompositor();
    return *instance;
}

DesktopCompositor::DesktopCompositor()
{
    Display *display = x11Display();
    if (!display)
        return;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    m_selection = XInternAtom(display, name.constData(), False);
    m_active = ask();
    int opcode = 0;
    int firstEvent = 0;
    int firstError = 0;
    if (XQueryExtension(display, "XFIXES", &opcode, &firstEvent, &firstError)) {
        m_ownerWatch = std::make_unique<OwnerWatch>(firstEvent + kXFixesSelectionNotify, *this);
        QCoreApplication::instance()->installNativeEventFilter(m_ownerWatch.get());
    }
    Logger::shared().info(QStringLiteral("app"), {"Compositing manager: ", pub(m_active ? "running" : "none")});
}

DesktopCompositor::~DesktopCompositor()
{
    if (m_ownerWatch && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(m_ownerWatch.get());
}

bool DesktopCompositor::ask() const
{
    Display *display = x11Display();
    if (!display || !m_selection)
        return true;
    return XGetSelectionOwner(display, m_selection) != 0;
}

void DesktopCompositor::refresh()
{
    const bool wasActive = isActive();
    const bool active = ask();
    if (active != m_active) {
        m_active = active;
        Logger::shared().info(QStringLiteral("app"), {"Compositing manager: ", pub(m_active ? "started" : "gone")});
    }
    settle(wasActive);
}

void DesktopCompositor::setOverride(std::optional<bool> active)
{
    const bool wasActive = isActive();
    m_override = active;
    settle(wasActive);
}

void DesktopCompositor::settle(bool wasActive)
{
    if (isActive() != wasActive)
        emit activeChanged(isActive());
}
