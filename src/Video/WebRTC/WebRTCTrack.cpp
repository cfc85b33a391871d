#include "Video/WebRTC/WebRTCTrack.h"

#include "Video/WebRTC/GStreamerRuntime.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <QVideoFrameFormat>

#include <algorithm>
#include <cstring>

namespace {

// Copies a raw I420 frame into a frame Qt owns, so the media buffer goes back to its pool
// at once and the view may keep the frame as long as it likes.
QVideoFrame copyFrame(GstSample *sample)
{
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    GstCaps *caps = gst_sample_get_caps(sample);
    GstVideoInfo info;
    if (!buffer || !caps || !gst_video_info_from_caps(&info, caps)
        || GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_I420)
        return {};
    GstVideoFrame source;
    if (!gst_video_frame_map(&source, &info, buffer, GST_MAP_READ))
        return {};

    const QSize size(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_YUV420P));
    if (frame.map(QVideoFrame::WriteOnly)) {
        for (int plane = 0; plane < 3 && plane < frame.planeCount(); ++plane) {
            const auto *from = static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&source, plane));
            const int fromStride = GST_VIDEO_FRAME_PLANE_STRIDE(&source, plane);
            uchar *to = frame.bits(plane);
            const int toStride = frame.bytesPerLine(plane);
            const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&source, plane);
            const int width = std::min(GST_VIDEO_FRAME_COMP_WIDTH(&source, plane), toStride);
            for (int row = 0; row < rows; ++row)
                std::memcpy(to + qsizetype(row) * toStride, from + qsizetype(row) * fromStride, size_t(width));
        }
        frame.unmap();
    } else {
        frame = {};
    }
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

std::shared_ptr<WebRTCTrack> WebRTCTrack::make()
{
    return std::shared_ptr<WebRTCTrack>(new WebRTCTrack());
}

void WebRTCTrack::attach(QVideoSink *sink)
{
    if (!sink)
        return;
    std::erase_if(m_sinks, [](const QPointer<QVideoSink> &known) { return known.isNull(); });
    if (std::find(m_sinks.begin(), m_sinks.end(), sink) == m_sinks.end())
        m_sinks.emplace_back(sink);
}

void WebRTCTrack::detach(QVideoSink *sink)
{
    std::erase_if(m_sinks, [sink](const QPointer<QVideoSink> &known) {
        return known.isNull() || known.data() == sink;
    });
}

void WebRTCTrack::feedFrom(GstElement *appSink)
{
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onNewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(appSink), &callbacks,
                               new std::weak_ptr<WebRTCTrack>(weak_from_this()), forgetTrack);
}

void WebRTCTrack::deliver(GstSample *sample)
{
    QVideoFrame frame = copyFrame(sample);
    if (!frame.isValid())
        return;
    ++m_framesDelivered;
    GStreamerRuntime::toMainThread([track = weak_from_this(), frame = std::move(frame)] {
        if (const auto alive = track.lock())
            alive->show(frame);
    });
}

void WebRTCTrack::show(const QVideoFrame &frame)
{
    for (const QPointer<QVideoSink> &sink : m_sinks) {
        if (sink)
            sink->setVideoFrame(frame);
    }
}
