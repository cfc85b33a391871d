#pragma once

#include "UI/PiP/PiPPanelHosting.h"

#include <QList>

// A picture-in-picture panel that only records what its presenter tells it, on one
// 1440 x 875 visible area (bottom-up coordinates) unless the test changes it.
class FakePiPPanel final : public PiPPanelHosting {
public:
    struct Layout {
        QRectF frame;
        bool animated = false;
    };

    bool shown = false;
    int frontCount = 0;
    QRectF currentFrame{0, 0, 168, 128};
    QSizeF fitting{168, 128};
    std::optional<QRectF> visible = QRectF(0, 0, 1440, 875);
    QList<Layout> layouts;

    bool isShown() const override { return shown; }
    void orderFront() override
    {
        shown = true;
        ++frontCount;
    }
    void orderOut() override { shown = false; }
    QRectF frame() const override { return currentFrame; }
    void setFrame(const QRectF &frame, bool animated) override
    {
        currentFrame = frame;
        layouts.append({frame, animated});
    }
    void setOrigin(QPointF origin) override { currentFrame.moveTopLeft(origin); }
    QSizeF fittingSize() const override { return fitting; }
    std::optional<QRectF> visibleFrame() const override { return visible; }
};
