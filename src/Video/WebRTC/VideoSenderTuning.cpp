#include "Video/WebRTC/VideoSenderTuning.h"

#include <gst/gst.h>

void VideoSenderTuning::apply(GstElement *encoder)
{
    GstElementFactory *factory = encoder ? gst_element_get_factory(encoder) : nullptr;
    if (!factory || g_strcmp0(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "vp8enc") != 0)
        return;
    g_object_set(encoder,
                 // A constant rate keeps the cap a cap instead of an average.
                 "target-bitrate", kMaxBitrate, "end-usage", 1 /* cbr */,
                 // Keep the resolution: never scale down internally, skip frames instead
                 // once the rate buffer runs low.
                 "resize-allowed", FALSE, "dropframe-threshold", 30, nullptr);
}
