#include "Video/Process/ProcessVideoTrack.h"

#include "Video/Process/VideoProcessClient.h"


ProcessVideoTrack::ProcessVideoTrack(std::shared_ptr<VideoProcessClient> client, qint64 id)
    : m_client(std::move(client))
    , m_id(id)
{
}

ProcessVideoTrack::~ProcessVideoTrack()
{
    m_client->forget(m_id);
}

void ProcessVideoTrack::attach(VideoFrameSink *sink)
{
    const std::size_t before = m_sinks.size();
    m_sinks.attach(sink);
    if (before == 0 && m_sinks.size() == 1)
        m_client->watch(m_id, true);
}

void ProcessVideoTrack::detach(VideoFrameSink *sink)
{
    const std::size_t before = m_sinks.size();
    m_sinks.detach(sink);
    if (before > 0 && m_sinks.size() == 0)
        m_client->watch(m_id, false);
}

void ProcessVideoTrack::show(const QImage &frame)
{
    m_sinks.show(frame);
}
