#include "Video/WebRTC/CameraFanOut.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>

namespace {

void askForKeyFrame(GstElement *encoder)
{
    // Asked for from downstream: an event sent down the encoder's input is serialized with
    // the frames and waits for the streaming thread's lock, which a thread blocked further
    // down holds; an upstream request takes no such lock.
    if (GstPad *pad = gst_element_get_static_pad(encoder, "src")) {
        gst_pad_send_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
        gst_object_unref(pad);
    }
    gst_object_unref(encoder);
}

} // namespace

CameraFanOut::~CameraFanOut()
{
    for (const Source &source : m_sources)
        gst_object_unref(source.element);
    if (m_encoder)
        gst_object_unref(m_encoder);
}

void CameraFanOut::add(GstElement *appSource)
{
    std::lock_guard lock(m_mutex);
    if (std::any_of(m_sources.begin(), m_sources.end(),
                    [appSource](const Source &known) { return known.element == appSource; }))
        return;
    m_sources.push_back(Source{GST_ELEMENT(gst_object_ref(appSource)), false, true});
}

void CameraFanOut::remove(GstElement *appSource)
{
    GstElement *removed = nullptr;
    {
        std::lock_guard lock(m_mutex);
        const auto found = std::find_if(m_sources.begin(), m_sources.end(),
                                        [appSource](const Source &known) { return known.element == appSource; });
        if (found == m_sources.end())
            return;
        removed = found->element;
        if (found->sending)
            --m_sending;
        m_sources.erase(found);
    }
    gst_object_unref(removed);
}

std::size_t CameraFanOut::size() const
{
    std::lock_guard lock(m_mutex);
    return m_sources.size();
}

void CameraFanOut::setSending(GstElement *appSource, bool sending)
{
    {
        std::lock_guard lock(m_mutex);
        const auto found = std::find_if(m_sources.begin(), m_sources.end(),
                                        [appSource](const Source &known) { return known.element == appSource; });
        if (found == m_sources.end() || found->sending == sending)
            return;
        found->sending = sending;
        found->awaitsKeyFrame = true;
        m_sending += sending ? 1 : -1;
    }
    if (sending)
        requestKeyFrame();
}

void CameraFanOut::setEncoder(GstElement *encoder)
{
    GstElement *previous = nullptr;
    {
        std::lock_guard lock(m_mutex);
        previous = std::exchange(m_encoder, encoder ? GST_ELEMENT(gst_object_ref(encoder)) : nullptr);
    }
    if (previous)
        gst_object_unref(previous);
}

void CameraFanOut::requestKeyFrame()
{
    GstElement *encoder = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (!m_encoder)
            return; // the next capture starts with one
        encoder = encoderToAsk(m_keyFrames.request(KeyFramePacing::Clock::now()));
    }
    if (encoder)
        askForKeyFrame(encoder);
}

GstElement *CameraFanOut::encoderToAsk(bool ask)
{
    return ask && m_encoder ? GST_ELEMENT(gst_object_ref(m_encoder)) : nullptr;
}

void CameraFanOut::push(GstSample *sample)
{
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    if (!buffer)
        return;
    ++m_framesEncoded;
    const bool keyFrame = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    std::vector<GstElement *> sources;
    GstElement *encoder = nullptr;
    {
        std::lock_guard lock(m_mutex);
        encoder = encoderToAsk(m_keyFrames.encoded(KeyFramePacing::Clock::now(), keyFrame));
        for (Source &source : m_sources) {
            if (!source.sending || (source.awaitsKeyFrame && !keyFrame))
                continue;
            source.awaitsKeyFrame = false;
            sources.push_back(GST_ELEMENT(gst_object_ref(source.element)));
        }
    }
    for (GstElement *source : sources) {
        // The capture's timestamps belong to another pipeline's clock; each link's source
        // stamps the frame on arrival instead. The copy shares the encoded bytes.
        GstBuffer *copy = gst_buffer_copy(buffer);
        GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DURATION(copy) = GST_CLOCK_TIME_NONE;
        gst_app_src_push_buffer(GST_APP_SRC(source), copy);
        gst_object_unref(source);
    }
    // A request kept waiting by the pacing goes with the first frame after its interval.
    if (encoder)
        askForKeyFrame(encoder);
}
