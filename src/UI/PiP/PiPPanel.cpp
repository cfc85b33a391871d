#include "UI/PiP/PiPPanel.h"

#include "Logging/Logger.h"
#include "Platform/Desktop/DesktopCompositor.h"
#include "Platform/Desktop/X11WindowHints.h"
#include "UI/Menubar/Theme/MenubarQmlTheme.h"
#include "UI/PiP/PiPPlacement.h"
#include "UI/PiP/PiPPresenter.h"
#include "UI/PiP/PiPQmlStyle.h"
#include "UI/Windows/Question.h"
#include "UI/PiP/PiPViewContent.h"
#include "UI/Theme/QuickRendering.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScreen>
#include <QVariantAnimation>

#include <cmath>
#include <utility>

namespace {

QRectF primaryGeometry()
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? QRectF(primary->geometry()) : QRectF();
}

} // namespace

PiPPanel::PiPPanel(PiPPresenter &presenter, QQmlEngine *engine)
    : m_presenter(presenter)
    , m_engine(engine ? engine : new QQmlEngine(this))
    , m_content(new PiPViewContent(presenter, {}, this))
    , m_style(new PiPQmlStyle(this))
    , m_glide(new QVariantAnimation(this))
{
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setProperty("_q_showWithoutActivating", true);
    matchDesktop();
    connect(m_style, &PiPQmlStyle::changed, this, &PiPPanel::matchDesktop);
    resize(kInitialSize);

    m_glide->setDuration(kGlideMilliseconds);
    m_glide->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_glide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setPosition(value.toPoint()); });

    QQmlComponent component(m_engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendelbrook/PiPView.qml")));
    const QVariantMap properties{
        {QStringLiteral("content"), QVariant::fromValue<QObject *>(m_content)},
        {QStringLiteral("theme"), QVariant::fromValue<QObject *>(new MenubarQmlTheme(this))},
        {QStringLiteral("pipStyle"), QVariant::fromValue<QObject *>(m_style)},
    };
    // Qt 6.4 crashes creating from a component that failed to load.
    QObject *object = component.isReady() ? component.createWithInitialProperties(properties) : nullptr;
    m_root = qobject_cast<QQuickItem *>(object);
    if (!m_root) {
        delete object;
        Logger::shared().error(
            QStringLiteral("pip"),
            {QStringLiteral("The picture-in-picture view could not be made: "), pub(component.errorString())});
        return;
    }
    m_root->setParentItem(contentItem());
    const auto sizeChanged = [this] {
        if (m_root)
            m_root->setSize(fittingSize());
        m_presenter.contentSizeDidChange();
    };
    connect(m_root, &QQuickItem::implicitWidthChanged, this, sizeChanged);
    connect(m_root, &QQuickItem::implicitHeightChanged, this, sizeChanged);
    m_root->setSize(fittingSize());
}

PiPPanel::~PiPPanel()
{
    // The view binds to the content and the styles, which are the window's children.
    delete m_root;
}

bool PiPPanel::isGliding() const
{
    return m_glide->state() == QAbstractAnimation::Running;
}

void PiPPanel::orderFront()
{
    // Without its view the panel would be an invisible window taking clicks in a corner.
    if (!m_root)
        return;
    // Asked again at each showing: the view draws square and opaque where nothing composites,
    // and the window is made of the matching kind (matchDesktop) before it shows.
    DesktopCompositor::shared().refresh();
    show();
    X11WindowHints::setOnAllDesktops(*this);
    // Last: a window manager raises a window it puts on every workspace.
    Question::raisePanel(*this);
}

void PiPPanel::orderOut()
{
    stopGlide();
    // Hidden in the middle of a drag, the window never sees the release: the drag ends
    // here, or the next showing would move with the pointer from a stale start.
    endDragIfAny();
    hide();
}

void PiPPanel::matchDesktop()
{
    const bool translucent = DesktopCompositor::shared().isActive();
    // Opaque, the window is cleared to the fill the view lays over all of it. Qt Quick asks
    // for an alpha channel exactly when the clear colour is not opaque.
    const QColor clear = translucent ? QColor(Qt::transparent) : m_style->pipFill();
    if (requestedFormat().hasAlpha() == translucent) {
        setColor(clear);
        return;
    }
    // The channel is chosen with the platform window, so a window of the other kind is made
    // afresh; one on screen is shown again at once, never left drawing the wrong way.
    const bool shown = isVisible();
    if (shown) {
        // The pointer's grab goes with the old window: its release will never come.
        endDragIfAny();
        hide();
    }
    destroy();
    QuickRendering::forgetBackingStore(*this);
    setColor(clear);
    if (shown)
        orderFront();
}

void PiPPanel::endDragIfAny()
{
    m_pressedAt.reset();
    if (std::exchange(m_dragging, false))
        m_presenter.endDrag();
}

QRectF PiPPanel::frame() const
{
    return PiPPlacement::fromQt(QRectF(geometry()), primaryGeometry());
}

void PiPPanel::setFrame(const QRectF &frame, bool animated)
{
    const QRect target = PiPPlacement::toQt(frame, primaryGeometry()).toRect();
    stopGlide();
    if (!animated || !isVisible() || target.topLeft() == position()) {
        setGeometry(target);
        return;
    }
    // The new layout is drawn at its size at once; only the place glides.
    resize(target.size());
    m_glide->setStartValue(position());
    m_glide->setEndValue(target.topLeft());
    m_glide->start();
}

void PiPPanel::setOrigin(QPointF origin)
{
    stopGlide();
    const QRectF moved(origin, frame().size());
    setPosition(PiPPlacement::toQt(moved, primaryGeometry()).toRect().topLeft());
}

QSizeF PiPPanel::fittingSize() const
{
    if (!m_root || m_root->implicitWidth() <= 0 || m_root->implicitHeight() <= 0)
        return kInitialSize;
    return {m_root->implicitWidth(), m_root->implicitHeight()};
}

std::optional<QRectF> PiPPanel::visibleFrame() const
{
    if (QGuiApplication::screens().isEmpty())
        return std::nullopt;
    const QScreen *own = screen();
    if (!own)
        own = QGuiApplication::primaryScreen();
    if (!own)
        return std::nullopt;
    return PiPPlacement::fromQt(QRectF(own->availableGeometry()), primaryGeometry());
}

void PiPPanel::stopGlide()
{
    if (isGliding())
        m_glide->stop();
}

void PiPPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressedAt = event->globalPosition();
        m_dragging = false;
    }
    QQuickWindow::mousePressEvent(event);
}

void PiPPanel::mouseMoveEvent(QMouseEvent *event)
{
    // A release that went elsewhere (a grab taken by another window) ends the drag.
    if (m_dragging && !(event->buttons() & Qt::LeftButton))
        endDragIfAny();
    if (m_pressedAt && !m_dragging && (event->buttons() & Qt::LeftButton)) {
        const QPointF moved = event->globalPosition() - *m_pressedAt;
        if (std::hypot(moved.x(), moved.y()) >= kDragThreshold) {
            m_dragging = true;
            // The control under the press lets go without acting: this press is a drag.
            if (QQuickItem *grabber = mouseGrabberItem())
                grabber->ungrabMouse();
            for (const QEventPoint &point : event->points()) {
                event->setExclusiveGrabber(point, nullptr);
                event->clearPassiveGrabbers(point);
            }
        }
    }
    if (m_dragging) {
        m_presenter.drag();
        event->accept();
        return;
    }
    QQuickWindow::mouseMoveEvent(event);
}

void PiPPanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressedAt.reset();
        if (std::exchange(m_dragging, false)) {
            m_presenter.endDrag();
            event->accept();
            return;
        }
    }
    QQuickWindow::mouseReleaseEvent(event);
}
