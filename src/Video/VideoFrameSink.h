#pragma once

#include <QImage>
#include <QObject>
#include <QSize>

// Where a video track puts the frames one view shows: the latest frame, an RGB image
// (QImage::Format_RGB32) the track no longer writes to. The view says the size it draws them
// at, in pixels of the screen, so that tracks need not hand over more than it shows. Main
// thread only: tracks convert their frames elsewhere and hand them over here.
class VideoFrameSink : public QObject {
    Q_OBJECT

public:
    explicit VideoFrameSink(QObject *parent = nullptr);

    const QImage &frame() const { return m_frame; }
    void setFrame(const QImage &frame);

    // Empty until the view says: frames as they come.
    QSize size() const { return m_size; }
    void setSize(QSize size);

signals:
    void frameChanged(const QImage &frame);
    void sizeChanged();

private:
    QImage m_frame;
    QSize m_size;
};
