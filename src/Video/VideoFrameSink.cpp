/*
 * Keeps the latest frame and the drawing size, announcing each frame but only real changes of
 * size.
 */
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

void VideoFrameSink::setSize(QSize size)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // Empty sizes such as 0x5 become one value, so going between them emits nothing.
    if (size.isEmpty())
        size = QSize();
    if (size == m_size)
        return;
    m_size = size;
    emit sizeChanged();
}
