#include "Video/VideoFrameScaling.h"

namespace VideoFrameScaling {

QSize covering(QSize frame, QSize wanted)
{
    if (frame.isEmpty() || wanted.isEmpty())
        return frame;
    const qint64 width = frame.width();
    const qint64 height = frame.height();
    // The side whose ratio to the frame's is the larger decides; the other is rounded up, so
    // the frame still covers the wanted size.
    const QSize size = qint64(wanted.width()) * height >= width * wanted.height()
        ? QSize(wanted.width(), int((height * wanted.width() + width - 1) / width))
        : QSize(int((width * wanted.height() + height - 1) / height), wanted.height());
    return size.width() < frame.width() ? size : frame;
}

QImage scaledToCover(const QImage &frame, QSize wanted)
{
    const QSize size = covering(frame.size(), wanted);
    if (size == frame.size())
        return frame;
    return frame.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace VideoFrameScaling
