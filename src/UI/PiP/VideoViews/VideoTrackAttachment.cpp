#include "UI/PiP/VideoViews/VideoTrackAttachment.h"

#include "UI/PiP/VideoTrackRef.h"
#include "Video/VideoTrackHandle.h"

VideoTrackAttachment::VideoTrackAttachment(QObject *parent)
    : QObject(parent)
{
}

VideoTrackAttachment::~VideoTrackAttachment()
{
    detach();
}

void VideoTrackAttachment::setTrack(VideoTrackRef *track)
{
    if (track == m_track)
        return;
    // The last frame of a track that is gone is not shown as if it were live.
    VideoFrameSink *showing = m_attachedSink;
    detach();
    if (showing)
        showing->setFrame(QImage());
    m_track = track;
    attach();
    emit trackChanged();
}

void VideoTrackAttachment::setSink(VideoFrameSink *sink)
{
    if (sink == m_sink)
        return;
    detach();
    if (m_sink)
        disconnect(m_sink, &QObject::destroyed, this, nullptr);
    m_sink = sink;
    if (sink) {
        // The track must stop writing into a sink that is going, whoever destroys it.
        connect(sink, &QObject::destroyed, this, [this] {
            detach();
            m_sink = nullptr;
            emit sinkChanged();
        });
    }
    attach();
    emit sinkChanged();
}

void VideoTrackAttachment::detach()
{
    if (m_attachedHandle && m_attachedSink)
        m_attachedHandle->detach(m_attachedSink);
    m_attachedHandle.reset();
    m_attachedSink = nullptr;
}

void VideoTrackAttachment::attach()
{
    if (!m_track || !m_sink || !m_track->handle())
        return;
    m_attachedHandle = m_track->handle();
    m_attachedSink = m_sink;
    m_attachedHandle->attach(m_attachedSink);
}
