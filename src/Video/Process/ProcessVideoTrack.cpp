/*
 * Turns sinks coming and going into requests to the video program: the first one attached asks for
 * frames, a changed size asks again, and the last one detached stops them.
 */
#include "Video/Process/ProcessVideoTrack.h"

#include "Video/Process/VideoProcessClient.h"

ProcessVideoTrack::ProcessVideoTrack(std::shared_ptr<VideoProcessClient> client, qint64 id)
    : m_client(std::move(client))
    , m_id(id)
    , m_sinks([this] { resized(); })
{
}

ProcessVideoTrack::~ProcessVideoTrack()
{
    // The client tells the program too, except for the camera's track or one whose program has
    // ended.
    m_client->forget(m_id);
}

void ProcessVideoTrack::attach(VideoFrameSink *sink)
{
    m_sinks.attach(sink);
    if (!m_watching && m_sinks.size() > 0) {
        m_watching = true;
        m_client->watch(m_id, true, m_sinks.wantedSize());
    }
}

void ProcessVideoTrack::detach(VideoFrameSink *sink)
{
    m_sinks.detach(sink);
    if (m_watching && m_sinks.size() == 0) {
        m_watching = false;
        m_client->watch(m_id, false);
    }
}

void ProcessVideoTrack::resized()
{
    // With no sink left, a size change must not renew a watch that detach() is ending.
    if (m_watching && m_sinks.size() > 0)
        m_client->watch(m_id, true, m_sinks.wantedSize());
}

void ProcessVideoTrack::show(const QImage &frame)
{
    m_sinks.show(frame);
}
