#pragma once

#include "UI/PiP/PiPPanelHosting.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>

#include <optional>

class PiPPresenter;
class PiPQmlStyle;
class PiPViewContent;
class QQmlEngine;
class QVariantAnimation;

// The picture-in-picture window: frameless, above other windows, on every X11 workspace,
// with a transparent background where a compositor shows what lies under it (opaque where
// none does, as the view then is), and never focused or activated, so the first click on
// it acts on the control under the pointer and the keyboard stays where the user typed.
// Its size in the panel layouts is the view's own. Main thread only.
class PiPPanel : public QQuickWindow, public PiPPanelHosting {
    Q_OBJECT
public:
    static constexpr QSize kInitialSize{168, 128};
    static constexpr int kGlideMilliseconds = 180;
    // A press that moves this far drags the panel instead of acting on the control.
    static constexpr double kDragThreshold = 3;

    // `engine`: null makes one of the panel's own.
    explicit PiPPanel(PiPPresenter &presenter, QQmlEngine *engine = nullptr);
    ~PiPPanel() override;

    PiPViewContent *content() const { return m_content; }
    QQuickItem *rootItem() const { return m_root; }
    bool isGliding() const;

    bool isShown() const override { return isVisible(); }
    void orderFront() override;
    void orderOut() override;
    QRectF frame() const override;
    void setFrame(const QRectF &frame, bool animated) override;
    void setOrigin(QPointF origin) override;
    QSizeF fittingSize() const override;
    std::optional<QRectF> visibleFrame() const override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void stopGlide();
    // The window's kind and clear colour follow the compositor and the view's fill. Without
    // a compositor an alpha channel only costs: the backing store would clear each repainted
    // area to transparent first, many times a second while video plays.
    void matchDesktop();
    // Ends a drag under way, as its release would.
    void endDragIfAny();

    PiPPresenter &m_presenter;
    QQmlEngine *m_engine;
    PiPViewContent *m_content;
    PiPQmlStyle *m_style;
    QPointer<QQuickItem> m_root;
    QVariantAnimation *m_glide;
    // Where the left button went down, while it is down.
    std::optional<QPointF> m_pressedAt;
    bool m_dragging = false;
};
