#include "UI/PiP/VideoViews/VideoFramePainter.h"

#include <QPainter>
#include <QQuickWindow>

#include <cmath>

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
    // A frame the size it is drawn at (what the track sends) is copied as it is, the quickest
    // way a picture is drawn.
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(0, 0, width(), height()), frame, from);
    const QPainterPath &outside = outsideRoundedClip();
    if (outside.isEmpty())
        return;
    // What lies outside the rounded outline is taken out again, antialiased (a clip path would
    // cut the edge jagged).
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setCompositionMode(QPainter::CompositionMode_DestinationOut);
    painter->fillPath(outside, Qt::black);
}

void VideoFramePainter::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    sizeSink(window());
}

void VideoFramePainter::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemParentHasChanged)
        m_clipSearched = false;
    if (change == ItemSceneChange)
        sizeSink(value.window);
    else if (change == ItemDevicePixelRatioHasChanged)
        sizeSink(window());
}

void VideoFramePainter::sizeSink(QQuickWindow *window)
{
    const qreal ratio = window ? window->effectiveDevicePixelRatio() : 1.0;
    m_sink->setSize(QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio))));
}

const QPainterPath &VideoFramePainter::outsideRoundedClip()
{
    // Found once per parent, and drawn again only when it or this item changed size: a frame
    // is painted many times a second.
    if (!m_clipSearched) {
        m_clipItem = nullptr;
        for (QQuickItem *ancestor = parentItem(); ancestor && !m_clipItem; ancestor = ancestor->parentItem()) {
            if (ancestor->property("clipsRound").toBool())
                m_clipItem = ancestor;
        }
        m_clipSearched = true;
    }
    if (!m_clipItem) {
        m_clip = {};
        return m_clip;
    }
    const QRectF outline = mapRectFromItem(m_clipItem, QRectF(0, 0, m_clipItem->width(), m_clipItem->height()));
    const qreal radius = m_clipItem->property("radius").toReal();
    const QSizeF size(width(), height());
    if (m_clip.isEmpty() || outline != m_clipOutline || radius != m_clipRadius || size != m_clipSize) {
        QPainterPath rounded;
        rounded.addRoundedRect(outline, radius, radius);
        QPainterPath area;
        area.addRect(QRectF(QPointF(0, 0), size));
        m_clip = area.subtracted(rounded);
        m_clipOutline = outline;
        m_clipRadius = radius;
        m_clipSize = size;
    }
    return m_clip;
}
