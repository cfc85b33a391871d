#pragma once

#include "Video/VideoFrameSink.h"

#include <QImage>
#include <QPointer>

#include <vector>

// The sinks of the views that show one track: each counted once, let go when detached or
// destroyed. Main thread only.
class VideoFrameSinks {
public:
    // Ignores a null sink and one already attached.
    void attach(VideoFrameSink *sink);
    // An unknown sink is ignored.
    void detach(VideoFrameSink *sink);
    // Hands `frame` to each sink still attached when its turn comes: a view taking it may
    // detach or destroy sinks, its own or others'.
    void show(const QImage &frame) const;

    // Sinks attached and not destroyed since the last attach or detach.
    std::size_t size() const { return m_sinks.size(); }

private:
    std::vector<QPointer<VideoFrameSink>> m_sinks;
};
