#include "UI/PiP/VideoViews/VideoFramePainter.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QVideoFrame>

VideoFramePainter::VideoFramePainter(QQuickItem *parent)
    : QQuickPaintedItem(parent)
    , m_sink(new QVideoSink(this))
{
    // The sink announces frames on the thread that set them; the queued hop keeps the image
    // and the repaint on the item's thread.
    connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
        m_frame = frame.isValid() ? frame.toImage() : QImage();
        update();
    }, Qt::QueuedConnection);
}

void VideoFramePainter::paint(QPainter *painter)
{
    if (m_frame.isNull() || width() <= 0 || height() <= 0)
        return;
    // Cropped to fill, centred, as the output does it.
    const QSizeF frameSize = m_frame.size();
    const qreal scale = std::max(width() / frameSize.width(), height() / frameSize.height());
    const QSizeF source(width() / scale, height() / scale);
    const QRectF from((frameSize.width() - source.width()) / 2, (frameSize.height() - source.height()) / 2,
                      source.width(), source.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QPainterPath clip = roundedClip();
    if (clip.isEmpty()) {
        painter->drawImage(QRectF(0, 0, width(), height()), m_frame, from);
        return;
    }
    // Filled with the picture as a brush, so the rounded edge is antialiased (a clip path
    // would cut it jagged).
    QBrush picture(m_frame);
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

bool VideoFramePainter::isNeeded()
{
    return QQuickWindow::graphicsApi() == QSGRendererInterface::Software
        || QQuickWindow::sceneGraphBackend() == QLatin1String("software");
}
