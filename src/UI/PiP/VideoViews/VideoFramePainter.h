#pragma once

#include <QImage>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QVideoFrame>
#include <QVideoSink>

// Shows the frames of a sink of its own by painting them, cropped to fill the item. The
// software scene graph cannot run the shaders `VideoOutput` draws with, so there this item
// takes its place; elsewhere `VideoOutput` is used. Nor can it run the mask with which a
// RoundedClip rounds what it holds, so the picture is painted inside the rounded outline of
// the nearest RoundedClip around it (an item with `clipsRound` set), antialiased.
class VideoFramePainter : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QVideoSink *videoSink READ videoSink CONSTANT)
    // Whether the scene graph draws in software, where `VideoOutput` shows nothing.
    Q_PROPERTY(bool isNeeded READ isNeeded CONSTANT)

public:
    explicit VideoFramePainter(QQuickItem *parent = nullptr);

    QVideoSink *videoSink() const { return m_sink; }
    static bool isNeeded();
    // What is painted of a frame, converted on the CPU: frames in a format an image can read
    // as it is (the RGB ones our tracks send) and I420; nothing of others.
    static QImage imageOf(const QVideoFrame &frame);
    void paint(QPainter *painter) override;

private:
    // The outline of the nearest rounded clip around, in this item's coordinates; empty
    // where there is none.
    QPainterPath roundedClip() const;

    QVideoSink *m_sink;
    QImage m_frame;
};
