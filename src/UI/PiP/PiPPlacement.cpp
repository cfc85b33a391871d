/*
 * Computes where the panel and its tab sit in a corner, which corner a moved panel belongs to, and
 * the conversion between Qt's coordinates and bottom-up ones. The bottom-up origin is the primary
 * screen's bottom left corner.
 */
#include "UI/PiP/PiPPlacement.h"

namespace PiPPlacement {

QRectF frame(QSizeF size, PiPCorner corner, const QRectF &visible)
{
    const double x = isLeft(corner) ? visible.left() + kMargin : visible.right() - kMargin - size.width();
    const double y = isTop(corner) ? visible.bottom() - kMargin - size.height() : visible.top() + kMargin;
    return {x, y, size.width(), size.height()};
}

QRectF tabFrame(PiPCorner corner, const QRectF &visible)
{
    const double x = isLeft(corner) ? visible.left() : visible.right() - kTabWidth;
    // The tab touches the side edge but keeps the margin vertically, as the panel does.
    const double y = isTop(corner) ? visible.bottom() - kMargin - kTabHeight : visible.top() + kMargin;
    return {x, y, kTabWidth, kTabHeight};
}

PiPCorner snappedCorner(const QRectF &panel, const QRectF &visible)
{
    // In bottom-up coordinates QRectF's top() is the lowest edge, so y grows upwards here.
    const bool left = panel.center().x() < visible.center().x();
    // Both comparisons are strict, so a panel centred exactly goes to BottomRight.
    const bool top = panel.center().y() > visible.center().y();
    if (top)
        return left ? PiPCorner::TopLeft : PiPCorner::TopRight;
    return left ? PiPCorner::BottomLeft : PiPCorner::BottomRight;
}

QRectF fromQt(const QRectF &rect, const QRectF &primary)
{
    // On a 1080 high primary screen at the origin, y 100 with height 200 becomes 1080 - 100 - 200
    // = 780.
    return {rect.x() - primary.x(), primary.y() + primary.height() - rect.y() - rect.height(), rect.width(),
            rect.height()};
}

QRectF toQt(const QRectF &rect, const QRectF &primary)
{
    // The same vertical flip undoes itself: 1080 - 780 - 200 = 100.
    return {rect.x() + primary.x(), primary.y() + primary.height() - rect.y() - rect.height(), rect.width(),
            rect.height()};
}

QPointF pointFromQt(QPointF point, const QRectF &primary)
{
    return {point.x() - primary.x(), primary.y() + primary.height() - point.y()};
}

} // namespace PiPPlacement
