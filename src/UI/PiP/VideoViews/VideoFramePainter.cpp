#include "UI/PiP/VideoViews/VideoFramePainter.h"

#include "Video/VideoPicture.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QVideoFrame>
#include <QVideoFrameFormat>

VideoFramePainter::VideoFramePainter(QQuickItem *parent)
    : QQuickPaintedItem(parent)
    , m_sink(new QVideoSink(this))
{
    // The sink announces frames on the thread that set them; the queued hop keeps the image
    // and the repaint on the item's thread.
    connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
        m_frame = imageOf(frame);
        update();
    }, Qt::QueuedConnection);
}

QImage VideoFramePainter::imageOf(const QVideoFrame &frame)
{
    // Never QVideoFrame::toImage(): it converts on the GPU, and the OpenGL context it makes
    // for that stays with the calling thread (here the main one) for good.
    if (!frame.isValid())
        return {};
    const QImage::Format format = QVideoFrameFormat::imageFormatFromPixelFormat(frame.pixelFormat());
    if (format == QImage::Format_Invalid && frame.pixelFormat() != QVideoFrameFormat::Format_YUV420P)
        return {};
    // A copy of the frame, mapped for as long as the image that reads its memory lasts.
    auto *mapped = new QVideoFrame(frame);
    if (!mapped->map(QVideoFrame::ReadOnly)) {
        delete mapped;
        return {};
    }
    const auto release = [](void *data) {
        auto *held = static_cast<QVideoFrame *>(data);
        held->unmap();
        delete held;
    };
    if (format != QImage::Format_Invalid)
        return QImage(static_cast<const uchar *>(mapped->bits(0)), mapped->width(), mapped->height(),
                      mapped->bytesPerLine(0), format, release, mapped);
    const QImage converted = VideoPicture::toImage({mapped->size(), mapped->bits(0), mapped->bytesPerLine(0),
                                                    mapped->bits(1), mapped->bytesPerLine(1), mapped->bits(2),
                                                    mapped->bytesPerLine(2)});
    release(mapped);
    return converted;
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
