#include "Video/VideoFrameSink.h"

VideoFrameSink::VideoFrameSink(QObject *parent)
    : QObject(parent)
{
}

void VideoFrameSink::setFrame(const QImage &frame)
{
    m_frame = frame;
    emit frameChanged(m_frame);
}
