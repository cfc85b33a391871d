#include "Video/WebRTC/WebRTCTrack.h"

#include "Video/VideoFrameScaling.h"
#include "Video/WebRTC/VideoPicture.h"
#include "Video/WebRTC/GStreamerRuntime.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

// Reading video caps parses every field of them anew, a good part of a small frame's work;
// a stream's frames share one caps object until the stream changes, so what it says is read
// once. The reference held keeps the address from standing for other caps meanwhile.
struct WebRTCTrack::Format {
    GstCaps *caps = nullptr;
    GstVideoInfo info{};
    bool usable = false;

    Format() = default;
    Format(const Format &) = delete;
    Format &operator=(const Format &) = delete;
    ~Format()
    {
        if (caps)
            gst_caps_unref(caps);
    }

    // What `given` says when it describes I420 frames, else nothing.
    const GstVideoInfo *of(GstCaps *given)
    {
        if (given != caps) {
            gst_caps_replace(&caps, given);
            usable = given && gst_video_info_from_caps(&info, given)
                && GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_I420;
        }
        return usable ? &info : nullptr;
    }
};

namespace {

// Converts a raw I420 frame into an RGB image of its own, just covering `wanted` (see
// VideoFrameScaling), on the streaming thread that delivered it: the media buffer goes back
// to its pool at once, the view may keep the image as long as it likes, and no view has to
// convert or scale it (see VideoPicture).
QImage copyFrame(GstSample *sample, QSize wanted, const GstVideoInfo *info)
{
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    GstVideoFrame source;
    if (!buffer || !info || !gst_video_frame_map(&source, const_cast<GstVideoInfo *>(info), buffer, GST_MAP_READ))
        return {};

    VideoPicture::I420 picture;
    picture.size = QSize(GST_VIDEO_INFO_WIDTH(info), GST_VIDEO_INFO_HEIGHT(info));
    picture.y = static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&source, 0));
    picture.yStride = GST_VIDEO_FRAME_PLANE_STRIDE(&source, 0);
    picture.u = static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&source, 1));
    picture.uStride = GST_VIDEO_FRAME_PLANE_STRIDE(&source, 1);
    picture.v = static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&source, 2));
    picture.vStride = GST_VIDEO_FRAME_PLANE_STRIDE(&source, 2);
    QImage frame = VideoPicture::toImage(picture, VideoFrameScaling::covering(picture.size, wanted));
    gst_video_frame_unmap(&source);
    return frame;
}

GstFlowReturn onNewSample(GstAppSink *appSink, gpointer data)
{
    GstSample *sample = gst_app_sink_pull_sample(appSink);
    if (!sample)
        return GST_FLOW_OK;
    if (auto track = static_cast<std::weak_ptr<WebRTCTrack> *>(data)->lock())
        track->deliver(sample);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

void forgetTrack(gpointer data)
{
    delete static_cast<std::weak_ptr<WebRTCTrack> *>(data);
}

} // namespace

WebRTCTrack::WebRTCTrack()
    : m_sinks([this] {
        const QSize wanted = m_sinks.wantedSize();
        m_wantedSize = wanted.isEmpty() ? 0 : quint64(wanted.width()) << 32 | quint64(wanted.height());
    })
    , m_format(std::make_unique<Format>())
{
}

WebRTCTrack::~WebRTCTrack() = default;

std::shared_ptr<WebRTCTrack> WebRTCTrack::make()
{
    return std::shared_ptr<WebRTCTrack>(new WebRTCTrack());
}

void WebRTCTrack::attach(VideoFrameSink *sink)
{
    m_sinks.attach(sink);
    m_watched = m_sinks.size() > 0;
}

void WebRTCTrack::detach(VideoFrameSink *sink)
{
    m_sinks.detach(sink);
    m_watched = m_sinks.size() > 0;
}

void WebRTCTrack::feedFrom(GstElement *appSink)
{
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onNewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(appSink), &callbacks, new std::weak_ptr<WebRTCTrack>(weak_from_this()),
                               forgetTrack);
}

void WebRTCTrack::deliver(GstSample *sample)
{
    // A camera stays on, and a peer's pictures keep coming, while no view shows them (the
    // window closed): converting them would be work for nobody.
    if (!m_watched || tooSoon(sample))
        return;
    const quint64 wanted = m_wantedSize;
    QImage frame = copyFrame(sample, QSize(int(wanted >> 32), int(wanted & 0xffffffff)),
                             m_format->of(gst_sample_get_caps(sample)));
    if (frame.isNull())
        return;
    ++m_framesDelivered;
    GStreamerRuntime::toMainThread([track = weak_from_this(), frame = std::move(frame)] {
        if (const auto alive = track.lock())
            alive->show(frame);
    });
}

bool WebRTCTrack::tooSoon(GstSample *sample)
{
    const qint64 gap = m_minimumGap.load(std::memory_order_relaxed);
    GstBuffer *buffer = gap > 0 ? gst_sample_get_buffer(sample) : nullptr;
    if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer))
        return false;
    // By the frames' own stamps, not by when they come: a late frame does not push the next
    // one out. Stamps that go back (another capture run) start afresh.
    const qint64 stamp = qint64(GST_BUFFER_PTS(buffer));
    const qint64 last = m_lastShownAt.load(std::memory_order_relaxed);
    if (last >= 0 && stamp >= last && stamp - last < gap)
        return true;
    m_lastShownAt.store(stamp, std::memory_order_relaxed);
    return false;
}

void WebRTCTrack::show(const QImage &frame)
{
    m_sinks.show(frame);
}
