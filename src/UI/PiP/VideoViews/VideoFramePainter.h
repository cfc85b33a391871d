#pragma once

#include "Video/VideoFrameSink.h"

#include <QImage>
#include <QPainterPath>
#include <QQuickPaintedItem>

// Shows the frames of a sink of its own by painting them, cropped to fill the item. The
// software scene graph, the application's unless the environment names another
// (QuickRendering), cannot run the mask with which a RoundedClip rounds what it holds, so the
// picture is painted inside the rounded outline of the nearest RoundedClip around it (an item
// with `clipsRound` set), antialiased; under a mask as well, that changes nothing.
class VideoFramePainter : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(VideoFrameSink *videoSink READ videoSink CONSTANT)

public:
    explicit VideoFramePainter(QQuickItem *parent = nullptr);

    VideoFrameSink *videoSink() const { return m_sink; }
    void paint(QPainter *painter) override;

private:
    // The outline of the nearest rounded clip around, in this item's coordinates; empty
    // where there is none.
    QPainterPath roundedClip() const;

    VideoFrameSink *m_sink;
};
