#pragma once

#include "UI/PiP/PiPCorner.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

// Where the picture-in-picture panel goes. Every function but the two flips works in
// "bottom-up" coordinates: origin at the bottom-left of the primary screen, y growing
// upwards, so that "bottom" and "top" read as they look. The window converts with
// `fromQt`/`toQt` (Qt: origin at the top-left of the virtual desktop, y down). Pure.
namespace PiPPlacement {

inline constexpr double kMargin = 12;
inline constexpr double kTabWidth = 26;
inline constexpr double kTabHeight = 92;

// A rectangle of `size` kMargin in from the two edges of `visible` that meet at `corner`.
QRectF frame(QSizeF size, PiPCorner corner, const QRectF &visible);
// The hidden mode's edge tab: flush with the side edge, kMargin from the top or bottom.
QRectF tabFrame(PiPCorner corner, const QRectF &visible);
// The corner of the quadrant of `visible` that holds the centre of `panel`; a centre on
// the vertical line goes right, on the horizontal line to the bottom.
PiPCorner snappedCorner(const QRectF &panel, const QRectF &visible);

// Between Qt's coordinates and bottom-up ones, given the primary screen's geometry in Qt's.
QRectF fromQt(const QRectF &rect, const QRectF &primary);
QRectF toQt(const QRectF &rect, const QRectF &primary);
QPointF pointFromQt(QPointF point, const QRectF &primary);

} // namespace PiPPlacement
