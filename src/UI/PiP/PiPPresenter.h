#pragma once

#include "UI/PiP/PiPCorner.h"
#include "UI/PiP/PiPPanelHosting.h"

#include <QObject>
#include <QPointF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class VideoSession;

// Decides when the picture-in-picture panel is on screen, which layout it draws, and which
// screen corner it sits in; moves it under a drag and snaps it to the nearest corner on
// release. Made once at launch; the panel is made at a show and kept until it is hidden
// past the turn that hid it. The corner lives in memory only. Main thread only.
class PiPPresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(Mode mode READ mode NOTIFY modeChanged)

public:
    enum class Mode { Collapsed, Expanded, Hidden };
    Q_ENUM(Mode)

    // The shared session's remaining-time text; none when nothing is to be shown.
    using Remaining = std::function<std::optional<QString>()>;
    using PanelFactory = std::function<std::unique_ptr<PiPPanelHosting>(PiPPresenter &)>;

    struct Environment {
        // Empty: the real window.
        PanelFactory makePanel;
        // The pointer's position in bottom-up coordinates. Empty: the system cursor.
        std::function<QPointF()> pointer;
        // Hands memory the process freed back to the system. Empty: MemoryRelease's.
        std::function<void()> releaseMemory;
    };

    // Takes over `video.onPiPChange`; shows nothing until the session first reports.
    PiPPresenter(VideoSession &video, Remaining remaining, Environment environment = {}, QObject *parent = nullptr);
    ~PiPPresenter() override;

    Mode mode() const { return m_mode; }
    PiPCorner corner() const { return m_corner; }
    VideoSession &video() const { return m_video; }
    std::optional<QString> remaining() const { return m_remaining ? m_remaining() : std::nullopt; }
    PiPPanelHosting *panel() const { return m_panel.get(); }
    bool isDragging() const { return m_dragStart.has_value(); }

    void pipDidChange(bool shows);
    // The content redraws at once; the panel follows, animated, on a later turn.
    void set(Mode mode);
    // Every change of a drag gesture: the first records where it began, the later ones
    // move the panel by the pointer's movement since.
    void drag();
    void endDrag();
    // Screens came, went or changed: laid out again, without animation, on a later turn.
    void screensDidChange();
    // The panel's content changed its own size outside a layout (a hover adding a button).
    void contentSizeDidChange();

signals:
    void modeChanged();
    void cornerChanged();

private:
    struct DragStart {
        QPointF mouse;
        QPointF origin;
    };

    PiPPanelHosting &currentPanel();
    void dropHiddenPanel();
    void layout(bool animated);
    // `action` on a later turn of the event loop, while the presenter lives.
    void later(std::function<void(PiPPresenter &)> action);
    void watchScreens();

    VideoSession &m_video;
    const Remaining m_remaining;
    Environment m_environment;
    Mode m_mode = Mode::Expanded;
    PiPCorner m_corner = PiPCorner::BottomRight;
    std::unique_ptr<PiPPanelHosting> m_panel;
    std::optional<DragStart> m_dragStart;
    // A mode change's animated layout is on its way: size changes wait for it.
    bool m_animatedLayoutPending = false;
};
