#include "UI/Menubar/Panel/EventMonitor.h"

#include "Platform/Scheduling.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <utility>

EventMonitor::EventMonitor(QWindow &panel, Handler handler, QObject *parent, Scheduler scheduler)
    : QObject(parent)
    , m_panel(&panel)
    , m_handler(std::move(handler))
    , m_scheduler(scheduler ? std::move(scheduler) : Scheduling::continuous())
{
}

EventMonitor::~EventMonitor()
{
    stop();
}

void EventMonitor::start()
{
    if (!m_activation && m_panel) {
        m_activatedSinceStart = false;
        m_activation = connect(m_panel, &QWindow::activeChanged, this, [this] {
            if (!m_panel)
                return;
            if (m_panel->isActive()) {
                m_activatedSinceStart = true;
                cancelUnconfirmedDeactivation();
            } else if (m_activatedSinceStart) {
                reportDeactivation();
            } else if (!m_unconfirmedDeactivation) {
                const QPointer<EventMonitor> self(this);
                m_unconfirmedDeactivation = m_scheduler(kUnconfirmedDeactivationWait, [self] {
                    if (!self)
                        return;
                    self->m_unconfirmedDeactivation = nullptr;
                    if (self->m_panel && self->m_panel->isVisible() && !self->m_panel->isActive())
                        self->reportDeactivation();
                });
            }
        });
    }
    if (!m_filtering && qApp) {
        qApp->installEventFilter(this);
        m_filtering = true;
    }
}

void EventMonitor::stop()
{
    if (m_activation)
        disconnect(m_activation);
    m_activation = {};
    cancelUnconfirmedDeactivation();
    if (m_filtering && qApp)
        qApp->removeEventFilter(this);
    m_filtering = false;
}

void EventMonitor::cancelUnconfirmedDeactivation()
{
    if (const Cancel cancel = std::exchange(m_unconfirmedDeactivation, nullptr))
        cancel();
}

void EventMonitor::reportDeactivation()
{
    if (m_handler)
        m_handler(QGuiApplication::focusWindow());
}

bool EventMonitor::eventFilter(QObject *watched, QEvent *event)
{
    // A window sees each press before its widgets or items do, so filtering windows
    // reports every press once.
    if (event->type() == QEvent::MouseButtonPress && watched->isWindowType()
        && !isTrayIconWindow(static_cast<QWindow *>(watched))) {
        const auto button = static_cast<QMouseEvent *>(event)->button();
        if ((button == Qt::LeftButton || button == Qt::RightButton) && m_handler)
            m_handler(static_cast<QWindow *>(watched));
    }
    // Only watched: the click still goes where it was going.
    return false;
}

bool EventMonitor::isTrayIconWindow(const QWindow *window)
{
    // Qt draws an XEmbed tray icon in a widget of its own inside our process; a press there
    // is a click on the tray item, which toggles the panel by itself.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    for (const QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() == window)
            return qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0;
    }
    return false;
}
