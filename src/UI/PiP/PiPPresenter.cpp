#include "UI/PiP/PiPPresenter.h"

#include "Platform/MemoryRelease.h"
#include "UI/PiP/PiPPanel.h"
#include "UI/PiP/PiPPlacement.h"
#include "Video/Session/VideoSession.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <utility>

namespace {

QPointF systemPointer()
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
        return {};
    return PiPPlacement::pointFromQt(QCursor::pos(), primary->geometry());
}

} // namespace

PiPPresenter::PiPPresenter(VideoSession &video, Remaining remaining, Environment environment, QObject *parent)
    : QObject(parent)
    , m_video(video)
    , m_remaining(std::move(remaining))
    , m_environment(std::move(environment))
{
    if (!m_environment.makePanel) {
        m_environment.makePanel = [](PiPPresenter &presenter) -> std::unique_ptr<PiPPanelHosting> {
            return std::make_unique<PiPPanel>(presenter);
        };
    }
    if (!m_environment.pointer)
        m_environment.pointer = systemPointer;
    if (!m_environment.releaseMemory)
        m_environment.releaseMemory = [] { MemoryRelease::returnFreedMemory(); };
    m_video.onPiPChange = [self = QPointer<PiPPresenter>(this)](bool shows) {
        if (self)
            self->pipDidChange(shows);
    };
    watchScreens();
}

PiPPresenter::~PiPPresenter() = default;

void PiPPresenter::watchScreens()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application)
        return;
    const auto follow = [this](QScreen *screen) {
        connect(screen, &QScreen::geometryChanged, this, &PiPPresenter::screensDidChange);
        connect(screen, &QScreen::availableGeometryChanged, this, &PiPPresenter::screensDidChange);
    };
    for (QScreen *screen : QGuiApplication::screens())
        follow(screen);
    connect(application, &QGuiApplication::screenAdded, this, [this, follow](QScreen *screen) {
        follow(screen);
        screensDidChange();
    });
    connect(application, &QGuiApplication::screenRemoved, this, &PiPPresenter::screensDidChange);
    connect(application, &QGuiApplication::primaryScreenChanged, this, &PiPPresenter::screensDidChange);
}

void PiPPresenter::later(std::function<void(PiPPresenter &)> action)
{
    // Posted to the application, not to this object, and holding the presenter weakly:
    // a step that outlives the presenter does nothing.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self = QPointer<PiPPresenter>(this), action = std::move(action)] {
            if (self)
                action(*self);
        },
        Qt::QueuedConnection);
}

PiPPanelHosting &PiPPresenter::currentPanel()
{
    if (!m_panel)
        m_panel = m_environment.makePanel(*this);
    return *m_panel;
}

void PiPPresenter::pipDidChange(bool shows)
{
    if (!shows) {
        if (m_panel)
            m_panel->orderOut();
        if (m_mode != Mode::Expanded) {
            m_mode = Mode::Expanded;
            emit modeChanged();
        }
        later([](PiPPresenter &self) { self.dropHiddenPanel(); });
        return;
    }
    PiPPanelHosting &panel = currentPanel();
    layout(false);
    if (!panel.isShown())
        panel.orderFront();
    // The content may settle its size only once it is on screen.
    later([](PiPPresenter &self) { self.layout(false); });
}

void PiPPresenter::dropHiddenPanel()
{
    // Once a call is over its panel goes, with the panel's QML engine and thread and the
    // views that held the last frames, and then what they and the call's media freed goes
    // back to the system: a call leaves as little behind as it can. A panel hidden and
    // shown again within a turn is kept.
    if (!m_panel || m_panel->isShown())
        return;
    m_dragStart.reset();
    m_panel.reset();
    // After the deletions the panel's teardown posted.
    later([](PiPPresenter &self) { self.m_environment.releaseMemory(); });
}

void PiPPresenter::set(Mode mode)
{
    if (m_mode != mode) {
        m_mode = mode;
        m_animatedLayoutPending = true;
        emit modeChanged();
    }
    later([](PiPPresenter &self) {
        self.m_animatedLayoutPending = false;
        self.layout(true);
    });
}

void PiPPresenter::layout(bool animated)
{
    if (!m_panel)
        return;
    const std::optional<QRectF> visible = m_panel->visibleFrame();
    if (!visible)
        return;
    const QRectF frame = m_mode == Mode::Hidden ? PiPPlacement::tabFrame(m_corner, *visible)
                                                : PiPPlacement::frame(m_panel->fittingSize(), m_corner, *visible);
    m_panel->setFrame(frame, animated);
}

void PiPPresenter::drag()
{
    if (!m_panel)
        return;
    const QPointF pointer = m_environment.pointer();
    if (!m_dragStart) {
        m_dragStart = DragStart{pointer, m_panel->frame().topLeft()};
        return;
    }
    m_panel->setOrigin(m_dragStart->origin + (pointer - m_dragStart->mouse));
}

void PiPPresenter::endDrag()
{
    m_dragStart.reset();
    if (!m_panel)
        return;
    const std::optional<QRectF> visible = m_panel->visibleFrame();
    if (!visible)
        return;
    const PiPCorner corner = PiPPlacement::snappedCorner(m_panel->frame(), *visible);
    if (corner != m_corner) {
        m_corner = corner;
        emit cornerChanged();
    }
    if (m_mode == Mode::Hidden) {
        m_mode = Mode::Expanded;
        // The tab grows into the panel within the glide below, not in a jump before it.
        const bool pending = std::exchange(m_animatedLayoutPending, true);
        emit modeChanged();
        m_animatedLayoutPending = pending;
    }
    layout(true);
}

void PiPPresenter::screensDidChange()
{
    later([](PiPPresenter &self) { self.layout(false); });
}

void PiPPresenter::contentSizeDidChange()
{
    // A mode change's own layout measures the new content and glides; a jump here first
    // would take its glide away.
    if (m_animatedLayoutPending || m_dragStart || m_mode == Mode::Hidden || !m_panel || !m_panel->isShown())
        return;
    layout(false);
}
