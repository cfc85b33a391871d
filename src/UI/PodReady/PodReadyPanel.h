#pragma once

#include "Platform/Scheduler.h"
#include "UI/Menubar/EndOfPomo/FloatingCardWindow.h"

#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>

class PodReadyCardContent;
class PodReadyCheck;
class QQmlEngine;

// The window of the pod ready card: a floating card 300 pixels wide and as high as its
// content. Return and Escape reach the card once the user has clicked it. The user drags
// it by any part that is not a button. Main thread only.
class PodReadyPanel : public FloatingCardWindow {
    Q_OBJECT
public:
    static constexpr QSize kDefaultSize{300, 180};

    // The card for `check`; `now` and `repeating` drive its countdown (empty: the current
    // time and the continuous clock).
    PodReadyPanel(QQmlEngine &engine, PodReadyCheck &check, std::function<QDateTime()> now = {},
                  Scheduler repeating = {});

    // Places the window at `origin` with its fitting size and shows it without activating it.
    void showAt(QPoint origin);

    PodReadyCardContent *content() const { return m_content; }

signals:
    // The user moved the window; the new frame.
    void moved(QRect frame);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // A child of the window: the card, which binds to it, goes before it.
    PodReadyCardContent *m_content;
    // Where the pointer holds the window while it is dragged by hand.
    std::optional<QPoint> m_dragOffset;
    bool m_placed = false;
};
