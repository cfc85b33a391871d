#include "Video/WebRTC/CameraFanOut.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>

CameraFanOut::~CameraFanOut()
{
    for (GstElement *source : m_sources)
        gst_object_unref(source);
}

void CameraFanOut::add(GstElement *appSource)
{
    std::lock_guard lock(m_mutex);
    if (std::find(m_sources.begin(), m_sources.end(), appSource) != m_sources.end())
        return;
    m_sources.push_back(GST_ELEMENT(gst_object_ref(appSource)));
}

void CameraFanOut::remove(GstElement *appSource)
{
    GstElement *removed = nullptr;
    {
        std::lock_guard lock(m_mutex);
        const auto found = std::find(m_sources.begin(), m_sources.end(), appSource);
        if (found == m_sources.end())
            return;
        removed = *found;
        m_sources.erase(found);
    }
    gst_object_unref(removed);
}

std::size_t CameraFanOut::size() const
{
    std::lock_guard lock(m_mutex);
    return m_sources.size();
}

void CameraFanOut::push(GstSample *sample)
{
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    if (!buffer)
        return;
    std::vector<GstElement *> sources;
    {
        std::lock_guard lock(m_mutex);
        for (GstElement *source : m_sources)
            sources.push_back(GST_ELEMENT(gst_object_ref(source)));
    }
    for (GstElement *source : sources) {
        // The capture's timestamps belong to another pipeline's clock; each link's source
        // stamps the frame on arrival instead. The copy shares the pixels.
        GstBuffer *copy = gst_buffer_copy(buffer);
        GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DURATION(copy) = GST_CLOCK_TIME_NONE;
        gst_app_src_push_buffer(GST_APP_SRC(source), copy);
        gst_object_unref(source);
    }
}
