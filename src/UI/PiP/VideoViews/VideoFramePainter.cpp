#include "UI/PiP/VideoViews/VideoFramePainter.h"

#include <QPainter>

VideoFramePainter::VideoFramePainter(QQuickItem *parent)
    : QQuickPaintedItem(parent)
    , m_sink(new VideoFrameSink(this))
{
    connect(m_sink, &VideoFrameSink::frameChanged, this, [this] { update(); });
}

void VideoFramePainter::paint(QPainter *painter)
{
    const QImage &frame = m_sink->frame();
    if (frame.isNull() || width() <= 0 || height() <= 0)
        return;
    // Cropped to fill, centred.
    const QSizeF frameSize = frame.size();
    const qreal scale = std::max(width() / frameSize.width(), height() / frameSize.height());
    const QSizeF source(width() / scale, height() / scale);
    const QRectF from((frameSize.width() - source.width()) / 2, (frameSize.height() - source.height()) / 2,
                      source.width(), source.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QPainterPath clip = roundedClip();
    if (clip.isEmpty()) {
        painter->drawImage(QRectF(0, 0, width(), height()), frame, from);
        return;
    }
    // Filled with the picture as a brush, so the rounded edge is antialiased (a clip path
    // would cut it jagged).
    QBrush picture(frame);
    picture.setTransform(QTransform::fromTranslate(-from.x(), -from.y()) * QTransform::fromScale(scale, scale));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(picture);
    QPainterPath area;
    area.addRect(QRectF(0, 0, width(), height()));
    painter->drawPath(clip.intersected(area));
}

QPainterPath VideoFramePainter::roundedClip() const
{
    for (const QQuickItem *ancestor = parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        if (!ancestor->property("clipsRound").toBool())
            continue;
        const qreal radius = ancestor->property("radius").toReal();
        QPainterPath outline;
        outline.addRoundedRect(mapRectFromItem(ancestor, QRectF(0, 0, ancestor->width(), ancestor->height())),
                               radius, radius);
        return outline;
    }
    return {};
}
