/*
 * Keeps at most one current session-complete window and decides on which screen it stands. show()
 * replaces the current window with a new one, close() only retires it, and bringToFront() centres
 * it again. A retired window is hidden at once but destroyed later by the event loop, so it stays
 * in a list until then and the destructor can delete what is left before the engine goes.
 */
#include "UI/Menubar/EndOfPomoPanelPresenter.h"

#include "UI/Menubar/EndOfPomoPanel.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QScreen>

EndOfPomoPanelPresenter::EndOfPomoPanelPresenter()
    : EndOfPomoPanelPresenter(Environment{})
{
}

EndOfPomoPanelPresenter::EndOfPomoPanelPresenter(Environment environment)
    : m_environment(std::move(environment))
{
    // Both lookups are filled in here because show() and bringToFront() call them without checking
    // for an empty one.
    if (!m_environment.areaUnderPointer)
        m_environment.areaUnderPointer = [] { return EndOfPomoPanel::screenAreaUnderPointer(); };
    if (!m_environment.areaAt) {
        m_environment.areaAt = [](QPoint point) -> std::optional<QRect> {
            if (QScreen *screen = QGuiApplication::screenAt(point))
                return screen->availableGeometry();
            return std::nullopt;
        };
    }
}

EndOfPomoPanelPresenter::~EndOfPomoPanelPresenter()
{
    // The windows' items came from the engine: they go first.
    delete m_panel;
    for (const QPointer<EndOfPomoPanel> &panel : std::as_const(m_retired))
        delete panel;
}

QQmlEngine &EndOfPomoPanelPresenter::engine()
{
    if (m_environment.engine)
        return *m_environment.engine;
    // Made on first use and then kept, so successive windows share one engine; an engine from the
    // environment is used instead and not owned.
    if (!m_ownEngine)
        m_ownEngine = std::make_unique<QQmlEngine>();
    return *m_ownEngine;
}

bool EndOfPomoPanelPresenter::isShowing() const
{
    return m_panel && m_panel->isVisible();
}

void EndOfPomoPanelPresenter::retire()
{
    if (!m_panel)
        return;
    m_panel->hide();
    // Deferred, so a call that comes from one of the window's own handlers does not destroy it
    // while that handler is still running.
    m_panel->deleteLater();
    // Windows the event loop has destroyed since read as null; dropping them keeps the list from
    // growing with each show().
    m_retired.removeAll(nullptr);
    m_retired.append(m_panel);
    m_panel = nullptr;
}

void EndOfPomoPanelPresenter::show(const EndOfPomoView &view)
{
    retire();
    m_panel = new EndOfPomoPanel(engine(), view);
    // Without a screen the window exists but stays hidden: isShowing() is false, and
    // bringToFront() can still show it later.
    if (const std::optional<QRect> area = m_environment.areaUnderPointer())
        m_panel->showCentredIn(*area);
}

void EndOfPomoPanelPresenter::close()
{
    retire();
}

void EndOfPomoPanelPresenter::bringToFront()
{
    if (!m_panel)
        return;
    // The window's own screen comes first, so it does not jump to the pointer's. The pointer's
    // screen serves when the centre lies on none, for example after a monitor was unplugged;
    // failing both, the window is shown where it is.
    if (const std::optional<QRect> area = m_environment.areaAt(m_panel->geometry().center())) {
        m_panel->showCentredIn(*area);
        return;
    }
    if (const std::optional<QRect> area = m_environment.areaUnderPointer()) {
        m_panel->showCentredIn(*area);
        return;
    }
    m_panel->show();
    m_panel->raise();
}
