#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QVideoSink>

// Shows the frames of a sink of its own by painting them, cropped to fill the item. The
// software scene graph cannot run the shaders `VideoOutput` draws with, so there this item
// takes its place; elsewhere `VideoOutput` is used.
class VideoFramePainter : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QVideoSink *videoSink READ videoSink CONSTANT)
    // Whether the scene graph draws in software, where `VideoOutput` shows nothing.
    Q_PROPERTY(bool isNeeded READ isNeeded CONSTANT)

public:
    explicit VideoFramePainter(QQuickItem *parent = nullptr);

    QVideoSink *videoSink() const { return m_sink; }
    static bool isNeeded();
    void paint(QPainter *painter) override;

private:
    QVideoSink *m_sink;
    QImage m_frame;
};
