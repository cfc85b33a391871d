#include "Video/VideoFrameSinks.h"

#include <algorithm>

void VideoFrameSinks::attach(VideoFrameSink *sink)
{
    if (!sink)
        return;
    std::erase_if(m_sinks, [](const QPointer<VideoFrameSink> &known) { return known.isNull(); });
    if (std::find(m_sinks.begin(), m_sinks.end(), sink) == m_sinks.end())
        m_sinks.emplace_back(sink);
}

void VideoFrameSinks::detach(VideoFrameSink *sink)
{
    std::erase_if(m_sinks, [sink](const QPointer<VideoFrameSink> &known) {
        return known.isNull() || known.data() == sink;
    });
}

void VideoFrameSinks::show(const QImage &frame) const
{
    const std::vector<QPointer<VideoFrameSink>> sinks = m_sinks;
    for (const QPointer<VideoFrameSink> &sink : sinks) {
        if (sink && std::find(m_sinks.begin(), m_sinks.end(), sink) != m_sinks.end())
            sink->setFrame(frame);
    }
}
