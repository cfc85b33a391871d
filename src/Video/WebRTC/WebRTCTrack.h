#pragma once

#include "Video/VideoFrameSinks.h"
#include "Video/VideoTrackHandle.h"

#include <QImage>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstSample GstSample;

// One video track of the media layer, the local camera or a peer's video, shown in the
// sinks of the views that display it. Frames come from an application sink on a streaming
// thread, are converted there into RGB images (QImage::Format_RGB32), scaled down to what the
// sinks draw (VideoFrameSinks::wantedSize) and shown on the main thread.
class WebRTCTrack final : public VideoTrackHandle, public std::enable_shared_from_this<WebRTCTrack> {
public:
    static std::shared_ptr<WebRTCTrack> make();

    WebRTCTrack(const WebRTCTrack &) = delete;
    WebRTCTrack &operator=(const WebRTCTrack &) = delete;
    ~WebRTCTrack() override;

    // Main thread only.
    void attach(VideoFrameSink *sink) override;
    void detach(VideoFrameSink *sink) override;

    // Feeds the track from `appSink` (an application sink producing raw video): the sink
    // holds the track weakly, so a track gone takes no more frames.
    void feedFrom(GstElement *appSink);
    // Takes one frame; from any thread, one at a time (the streaming thread that feeds it).
    void deliver(GstSample *sample);
    // Frames stamped less than `gap` after the last one shown are dropped before they are
    // converted (none while zero, as by default); any thread.
    void setMinimumGap(std::chrono::nanoseconds gap) { m_minimumGap = gap.count(); }

    // Frames handed to the sinks so far (none while no sink is attached); any thread.
    int framesDelivered() const { return m_framesDelivered.load(); }

private:
    WebRTCTrack();

    void show(const QImage &frame);
    bool tooSoon(GstSample *sample);

    VideoFrameSinks m_sinks;
    std::atomic<int> m_framesDelivered = 0;
    // The sinks' wanted size for the streaming thread: width in the high half, height in the
    // low; zero while frames go as they come.
    std::atomic<quint64> m_wantedSize = 0;
    // Whether a sink is attached, for the streaming thread.
    std::atomic<bool> m_watched = false;
    std::atomic<qint64> m_minimumGap = 0;
    // The stamp of the last frame converted, in nanoseconds; -1 before any.
    std::atomic<qint64> m_lastShownAt = -1;
    // What the caps of the frames lately taken say, for the thread that delivers them.
    struct Format;
    std::unique_ptr<Format> m_format;
};
