#include "UI/PiP/VideoFramePainter.h"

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
    painter->drawImage(QRectF(0, 0, width(), height()), m_frame, from);
}

bool VideoFramePainter::isNeeded()
{
    return QQuickWindow::graphicsApi() == QSGRendererInterface::Software
        || QQuickWindow::sceneGraphBackend() == QLatin1String("software");
}
