#pragma once

#include <QImage>
#include <QObject>

// Where a video track puts the frames one view shows: the latest frame, an RGB image
// (QImage::Format_RGB32) the track no longer writes to. Main thread only: tracks convert
// their frames elsewhere and hand them over here.
class VideoFrameSink : public QObject {
    Q_OBJECT

public:
    explicit VideoFrameSink(QObject *parent = nullptr);

    const QImage &frame() const { return m_frame; }
    void setFrame(const QImage &frame);

signals:
    void frameChanged(const QImage &frame);

private:
    QImage m_frame;
};
