#include "UI/Menubar/Panel/MenubarPanel.h"

#include "Logging/Logger.h"
#include "Platform/Desktop/DesktopCompositor.h"
#include "Platform/Scheduling.h"
#include "UI/Menubar/Panel/PendingPolish.h"
#include "UI/Windows/Question.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QScreen>

#include <utility>

namespace {

QRect defaultAvailableArea(QPoint point)
{
    QScreen *screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QQuickItem *makeRoot(QQmlComponent &component, const QVariantMap &initialProperties)
{
    // Qt 6.4 crashes creating from a component that failed to load.
    QObject *object = component.isReady() ? component.createWithInitialProperties(initialProperties) : nullptr;
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        delete object;
        Logger::shared().error(QStringLiteral("menubar"),
                               {"The dropdown's root could not be made: ", pub(component.errorString())});
    }
    return item;
}

// The clear room a root keeps around what it draws, for its shadow where a compositor shows
// one: `shadowSide`, `shadowTop` and `shadowBottom`; none for a root without them.
QMargins clearRoom(const QQuickItem *root)
{
    if (!root)
        return {};
    const int side = root->property("shadowSide").toInt();
    return QMargins(side, root->property("shadowTop").toInt(), side, root->property("shadowBottom").toInt());
}

} // namespace

MenubarPanel::MenubarPanel(QQmlComponent &component, const QVariantMap &initialProperties, Environment environment)
    : m_environment(std::move(environment))
{
    m_root = makeRoot(component, initialProperties);
    setUp();
}

MenubarPanel::MenubarPanel(QQmlEngine &engine, const QUrl &root, const QVariantMap &initialProperties,
                           Environment environment)
    : m_environment(std::move(environment))
{
    QQmlComponent component(&engine, root);
    m_root = makeRoot(component, initialProperties);
    setUp();
}

MenubarPanel::~MenubarPanel()
{
    delete m_root;
}

void MenubarPanel::setUp()
{
    if (!m_environment.scheduler)
        m_environment.scheduler = Scheduling::continuous();
    if (!m_environment.pointer)
        m_environment.pointer = [] { return QCursor::pos(); };
    if (!m_environment.availableArea)
        m_environment.availableArea = defaultAvailableArea;
    if (!m_environment.primaryArea) {
        m_environment.primaryArea = [availableArea = m_environment.availableArea] {
            QScreen *screen = QGuiApplication::primaryScreen();
            return availableArea(screen ? screen->geometry().center() : QPoint());
        };
    }

    // A tool window keeps off the taskbar; the dropdown draws its own rounded shape and
    // shadow, so the window itself is frameless and clear.
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    QSurfaceFormat surface = format();
    surface.setAlphaBufferSize(8);
    setFormat(surface);
    setColor(Qt::transparent);
    resize(kDefaultSize);

    // The content drops or takes back its shadow room: placed again around the same tray.
    connect(&DesktopCompositor::shared(), &DesktopCompositor::activeChanged, this, &MenubarPanel::repositionIfNeeded);

    if (!m_root)
        return;
    m_root->setParentItem(contentItem());
    connect(m_root, &QQuickItem::implicitWidthChanged, this, &MenubarPanel::contentSizeChanged);
    connect(m_root, &QQuickItem::implicitHeightChanged, this, &MenubarPanel::contentSizeChanged);
}

QSize MenubarPanel::fittingSize() const
{
    if (!m_root)
        return kDefaultSize;
    const qreal width = m_root->implicitWidth() > 0 ? m_root->implicitWidth() : m_root->width();
    const qreal height = m_root->implicitHeight() > 0 ? m_root->implicitHeight() : m_root->height();
    return QSizeF(width, height).toSize();
}

void MenubarPanel::applyFrame(const QRect &requested)
{
    m_frame = MenubarPanelPlacement::anchored(m_frame, requested, m_anchor);
    if (m_root)
        m_root->setSize(m_frame.size());
    setGeometry(m_frame);
}

void MenubarPanel::contentSizeChanged()
{
    applyFrame(QRect(m_frame.topLeft(), fittingSize()));
}

void MenubarPanel::positionBelow(std::optional<QRect> buttonFrame, Opening opening)
{
    // Asked again at each opening, so the content is measured with or without its shadow
    // room as the desktop draws it now.
    DesktopCompositor::shared().refresh();
    // Before measuring: content kept as it was while hidden is brought up to date now.
    setPresented(true);
    Reference reference{buttonFrame, {}};
    if (!buttonFrame) {
        // The pointer is on the tray item only when the item is what was clicked.
        if (opening == Opening::TrayClick)
            m_lastTrayClick = m_environment.pointer();
        reference.pointer = MenubarPanelPlacement::trayPoint(m_lastTrayClick, m_environment.primaryArea());
    }
    place(reference);
}

void MenubarPanel::place(const Reference &reference)
{
    m_reference = reference;
    // Shown at a size its first frame then changes, the panel would be resized while the
    // window manager is still placing it.
    PendingPolish::run(*this);
    const QSize size = fittingSize();
    m_lastKnownSize = size;
    // The rules are for the card the user sees, which the shadow's clear room surrounds.
    const QMargins room = clearRoom(m_root);
    const QSize visible = size.shrunkBy(room);
    const MenubarPanelPlacement::Placement placement = MenubarPanelPlacement::withClearRoom(
        reference.item ? MenubarPanelPlacement::belowItem(*reference.item, visible,
                                                          m_environment.availableArea(reference.item->center()))
                       : MenubarPanelPlacement::underPointer(reference.pointer, visible,
                                                             m_environment.availableArea(reference.pointer)),
        room);
    m_anchor = placement.anchor;
    applyFrame(placement.frame);
}

void MenubarPanel::orderFront()
{
    show();
    // Active, so that a click anywhere else takes activation away and hides it.
    requestActivate();
    // Last: a window manager raises the window it activates.
    Question::raisePanel(*this);
}

void MenubarPanel::hide()
{
    m_anchor.reset();
    setPresented(false);
    QQuickWindow::hide();
}

void MenubarPanel::hideEvent(QHideEvent *event)
{
    QQuickWindow::hideEvent(event);
    // Hidden another way than by hide() (the window system closing it): nobody sees it either.
    setPresented(false);
}

void MenubarPanel::setPresented(bool presented)
{
    if (std::exchange(m_presented, presented) != presented)
        emit presentedChanged();
}

void MenubarPanel::repositionIfNeeded()
{
    if (!m_reference || !isVisible())
        return;
    // Each call measures again on its own; the content may still be settling.
    m_environment.scheduler(kRepositionDelay, [self = QPointer<MenubarPanel>(this), reference = *m_reference] {
        // Hidden meanwhile: placing it now would turn anchoring back on behind hide().
        if (!self || !self->isVisible())
            return;
        const QSize measured = self->m_root ? self->fittingSize() : QSize(0, 0);
        if (MenubarPanelPlacement::sizeChanged(self->m_lastKnownSize, measured))
            self->place(reference);
    });
}
