#pragma once

#include <QImage>
#include <QSize>

// Frames made no larger than the views show them. Views draw a frame cropped to fill
// (VideoFramePainter), so a frame scaled down, its proportions kept, until it just covers the
// size they draw at loses nothing they show.
namespace VideoFrameScaling {

// The size a frame of `frame` is scaled down to so that it still covers `wanted`: `frame`
// itself when `wanted` is empty or not smaller.
QSize covering(QSize frame, QSize wanted);

// `frame` scaled to covering(frame.size(), wanted), smoothly; `frame` itself when that is its
// own size.
QImage scaledToCover(const QImage &frame, QSize wanted);

} // namespace VideoFrameScaling
