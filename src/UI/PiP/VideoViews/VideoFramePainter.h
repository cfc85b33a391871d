#pragma once

#include "Video/VideoFrameSink.h"

#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QQuickPaintedItem>

// Shows the frames of a sink of its own by painting them, cropped to fill the item, and tells
// the sink the size it paints at (the item's, in the screen's pixels), so that tracks send no
// larger frames, and larger ones once it grows. The software scene graph, the application's
// unless the environment names another (QuickRendering), cannot run the mask with which a
// RoundedClip rounds what it holds, so the picture is painted inside the rounded outline of the
// nearest RoundedClip around it (an item with `clipsRound` set), antialiased; under a mask as
// well, that changes nothing.
class VideoFramePainter : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(VideoFrameSink *videoSink READ videoSink CONSTANT)

public:
    explicit VideoFramePainter(QQuickItem *parent = nullptr);

    VideoFrameSink *videoSink() const { return m_sink; }
    void paint(QPainter *painter) override;

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void sizeSink(QQuickWindow *window);

    // What of this item lies outside the rounded outline of the nearest rounded clip around,
    // in its coordinates; empty where there is none.
    const QPainterPath &outsideRoundedClip();

    VideoFrameSink *m_sink;
    // The nearest rounded clip around, once looked for, and what lies outside it as last drawn.
    bool m_clipSearched = false;
    QPointer<QQuickItem> m_clipItem;
    QPainterPath m_clip;
    QRectF m_clipOutline;
    qreal m_clipRadius = 0;
    QSizeF m_clipSize;
};
