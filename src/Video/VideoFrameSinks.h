#pragma once

#include "Video/VideoFrameSink.h"

#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QSize>

#include <functional>
#include <vector>

// The sinks of the views that show one track: each counted once, let go when detached or
// destroyed, and the size that covers what they all draw. Main thread only.
class VideoFrameSinks {
public:
    // `wantedSizeChanged` runs whenever wantedSize() has changed.
    explicit VideoFrameSinks(std::function<void()> wantedSizeChanged = {});
    ~VideoFrameSinks();

    VideoFrameSinks(const VideoFrameSinks &) = delete;
    VideoFrameSinks &operator=(const VideoFrameSinks &) = delete;

    // Ignores a null sink and one already attached.
    void attach(VideoFrameSink *sink);
    // An unknown sink is ignored.
    void detach(VideoFrameSink *sink);
    // Hands `frame` to each sink still attached when its turn comes: a view taking it may
    // detach or destroy sinks, its own or others'.
    void show(const QImage &frame) const;

    // Sinks attached and not destroyed since the last attach or detach.
    std::size_t size() const { return m_sinks.size(); }
    // The largest width and the largest height the attached sinks draw at: frames scaled
    // down to cover it lose nothing any of them shows. Empty while none is attached or one
    // has not said its size (frames as they come).
    QSize wantedSize() const { return m_wanted; }

private:
    struct Attached {
        QPointer<VideoFrameSink> sink;
        QMetaObject::Connection resized;
    };

    void forgetDestroyed();
    void sizesChanged();

    std::vector<Attached> m_sinks;
    std::function<void()> m_wantedSizeChanged;
    QSize m_wanted;
};
