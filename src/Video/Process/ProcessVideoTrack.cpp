#include "Video/Process/ProcessVideoTrack.h"

#include "Video/Process/VideoProcessClient.h"

#include <algorithm>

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
    if (!sink || std::find(m_sinks.begin(), m_sinks.end(), sink) != m_sinks.end())
        return;
    std::erase_if(m_sinks, [](const QPointer<VideoFrameSink> &held) { return held.isNull(); });
    m_sinks.emplace_back(sink);
    if (m_sinks.size() == 1)
        m_client->watch(m_id, true);
}

void ProcessVideoTrack::detach(VideoFrameSink *sink)
{
    const auto before = m_sinks.size();
    std::erase_if(m_sinks, [sink](const QPointer<VideoFrameSink> &held) { return held.isNull() || held == sink; });
    if (before > 0 && m_sinks.empty())
        m_client->watch(m_id, false);
}

void ProcessVideoTrack::show(const QImage &frame)
{
    // A sink's handler may detach other sinks or destroy their views: each gets the frame
    // only if it is still attached when its turn comes.
    const std::vector<QPointer<VideoFrameSink>> sinks = m_sinks;
    for (const QPointer<VideoFrameSink> &sink : sinks) {
        if (sink && std::find(m_sinks.begin(), m_sinks.end(), sink) != m_sinks.end())
            sink->setFrame(frame);
    }
}
