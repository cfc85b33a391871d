/*
 * Tracks the sinks of one track and passes each frame on to them. Attaching, detaching or resizing
 * a sink recomputes the size wanted, and the owner's callback runs only if the result differs.
 * Sinks are held by weak pointers, so they may be destroyed at any time.
 */
#include "Video/VideoFrameSinks.h"

#include <algorithm>

VideoFrameSinks::VideoFrameSinks(std::function<void()> wantedSizeChanged)
    : m_wantedSizeChanged(std::move(wantedSizeChanged))
{
}

VideoFrameSinks::~VideoFrameSinks()
{
    // The connections capture `this` and a sink may outlive this object, so they must be cut here.
    for (const Attached &attached : m_sinks)
        QObject::disconnect(attached.resized);
}

void VideoFrameSinks::forgetDestroyed()
{
    std::erase_if(m_sinks, [](const Attached &known) { return known.sink.isNull(); });
}

void VideoFrameSinks::attach(VideoFrameSink *sink)
{
    if (!sink)
        return;
    forgetDestroyed();
    if (std::any_of(m_sinks.begin(), m_sinks.end(), [sink](const Attached &known) { return known.sink == sink; }))
        return;
    m_sinks.push_back(Attached{sink, QObject::connect(sink, &VideoFrameSink::sizeChanged, [this] { sizesChanged(); })});
    sizesChanged();
}

void VideoFrameSinks::detach(VideoFrameSink *sink)
{
    std::erase_if(m_sinks, [sink](const Attached &known) {
        // Entries whose sink has been destroyed are dropped along with the one asked for.
        if (!known.sink.isNull() && known.sink.data() != sink)
            return false;
        QObject::disconnect(known.resized);
        return true;
    });
    sizesChanged();
}

void VideoFrameSinks::show(const QImage &frame) const
{
    // Walks a copy, since setFrame runs handlers that may attach or detach and so invalidate
    // iterators into m_sinks.
    std::vector<QPointer<VideoFrameSink>> sinks;
    for (const Attached &attached : m_sinks)
        sinks.push_back(attached.sink);
    for (const QPointer<VideoFrameSink> &sink : sinks) {
        const bool stillAttached =
            std::any_of(m_sinks.begin(), m_sinks.end(), [&sink](const Attached &known) { return known.sink == sink; });
        if (sink && stillAttached)
            sink->setFrame(frame);
    }
}

void VideoFrameSinks::sizesChanged()
{
    QSize wanted;
    for (const Attached &attached : m_sinks) {
        if (!attached.sink)
            continue;
        const QSize size = attached.sink->size();
        // One sink without a size means full frames for all, whatever the others ask.
        if (size.isEmpty()) {
            wanted = QSize();
            break;
        }
        // Width and height grow separately: 640x360 and 320x480 give 640x480.
        wanted = wanted.expandedTo(size);
    }
    if (wanted == m_wanted)
        return;
    // Stored before the call, so the callback already reads the new size.
    m_wanted = wanted;
    if (m_wantedSizeChanged)
        m_wantedSizeChanged();
}
