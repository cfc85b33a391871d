#include "Video/VideoFrameSink.h"

#include <QThread>

VideoFrameSink::VideoFrameSink(QObject *parent)
    : QObject(parent)
{
}

void VideoFrameSink::setFrame(const QImage &frame)
{
    Q_ASSERT(QThread::currentThread() == thread());
    m_frame = frame;
    emit frameChanged(m_frame);
}
