#include "Video/WebRTC/VideoPicture.h"

#include "Video/WebRTC/GStreamerRuntime.h"

#include <gst/video/video.h>

namespace {

// QImage::Format_RGB32's 0xffRRGGBB words as bytes in memory.
constexpr GstVideoFormat kRgb32 = G_BYTE_ORDER == G_LITTLE_ENDIAN ? GST_VIDEO_FORMAT_BGRA : GST_VIDEO_FORMAT_ARGB;

// GStreamer's converter has a vectorised path for exactly this conversion, several times
// cheaper than a plain loop. Making one is not free, so each thread keeps the last one made
// for as long as pictures come at that size.
class CachedConverter {
public:
    CachedConverter() = default;
    CachedConverter(const CachedConverter &) = delete;
    CachedConverter &operator=(const CachedConverter &) = delete;
    ~CachedConverter() { release(); }

    GstVideoConverter *forSize(QSize size)
    {
        if (m_converter && size == m_size)
            return m_converter;
        release();
        GstVideoInfo from;
        GstVideoInfo to;
        gst_video_info_set_format(&from, GST_VIDEO_FORMAT_I420, guint(size.width()), guint(size.height()));
        // Read as BT.601 video range whatever the caps claimed: what cameras and VP8
        // decoders actually send.
        from.colorimetry.range = GST_VIDEO_COLOR_RANGE_16_235;
        from.colorimetry.matrix = GST_VIDEO_COLOR_MATRIX_BT601;
        gst_video_info_set_format(&to, kRgb32, guint(size.width()), guint(size.height()));
        // Each chroma sample is its 2x2 block's own, as the encoder meant; smoothing across
        // blocks would also leave the vectorised path.
        GstStructure *options = gst_structure_new(
            "options", GST_VIDEO_CONVERTER_OPT_CHROMA_RESAMPLER_METHOD, GST_TYPE_VIDEO_RESAMPLER_METHOD,
            GST_VIDEO_RESAMPLER_METHOD_NEAREST, GST_VIDEO_CONVERTER_OPT_DITHER_METHOD, GST_TYPE_VIDEO_DITHER_METHOD,
            GST_VIDEO_DITHER_NONE, nullptr);
        m_converter = gst_video_converter_new(&from, &to, options);
        m_size = size;
        return m_converter;
    }

private:
    void release()
    {
        if (m_converter)
            gst_video_converter_free(m_converter);
        m_converter = nullptr;
    }

    GstVideoConverter *m_converter = nullptr;
    QSize m_size;
};

} // namespace

void VideoPicture::convert(const I420 &from, uchar *to, qsizetype toStride)
{
    if (from.size.isEmpty() || !GStreamerRuntime::ensureInitialized())
        return;
    thread_local CachedConverter cached;
    GstVideoConverter *converter = cached.forSize(from.size);
    if (!converter)
        return;
    // Frames over memory the caller owns, with its strides: no buffer is mapped or copied.
    GstVideoFrame source{};
    gst_video_info_set_format(&source.info, GST_VIDEO_FORMAT_I420, guint(from.size.width()),
                              guint(from.size.height()));
    source.data[0] = const_cast<uchar *>(from.y);
    source.data[1] = const_cast<uchar *>(from.u);
    source.data[2] = const_cast<uchar *>(from.v);
    source.info.stride[0] = from.yStride;
    source.info.stride[1] = from.uStride;
    source.info.stride[2] = from.vStride;
    GstVideoFrame target{};
    gst_video_info_set_format(&target.info, kRgb32, guint(from.size.width()),
                              guint(from.size.height()));
    target.data[0] = to;
    target.info.stride[0] = int(toStride);
    gst_video_converter_frame(converter, &source, &target);
}

QImage VideoPicture::toImage(const I420 &from)
{
    if (from.size.isEmpty())
        return {};
    QImage image(from.size, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    convert(from, image.bits(), image.bytesPerLine());
    return image;
}
