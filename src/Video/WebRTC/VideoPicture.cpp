#include "Video/WebRTC/VideoPicture.h"

#include "Video/WebRTC/GStreamerRuntime.h"

#include <gst/video/video.h>

#include <vector>

namespace {

// QImage::Format_RGB32's 0xffRRGGBB words as bytes in memory.
constexpr GstVideoFormat kRgb32 = G_BYTE_ORDER == G_LITTLE_ENDIAN ? GST_VIDEO_FORMAT_BGRA : GST_VIDEO_FORMAT_ARGB;

// Read as BT.601 video range whatever the caps claimed: what cameras and VP8 decoders
// actually send.
GstVideoInfo i420Info(QSize size)
{
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, guint(size.width()), guint(size.height()));
    info.colorimetry.range = GST_VIDEO_COLOR_RANGE_16_235;
    info.colorimetry.matrix = GST_VIDEO_COLOR_MATRIX_BT601;
    return info;
}

// GStreamer's converter has a vectorised path for turning I420 into RGB, several times cheaper
// than a plain loop, and another for scaling each plane of an I420 picture; scaling RGB, or
// converting and scaling in one pass, leaves both. Making a converter is not free, so each
// thread keeps the last one made for as long as pictures come at the same sizes.
class CachedConverter {
public:
    enum class Kind { ToRgb, ScaleI420 };

    explicit CachedConverter(Kind kind)
        : m_kind(kind)
    {
    }
    CachedConverter(const CachedConverter &) = delete;
    CachedConverter &operator=(const CachedConverter &) = delete;
    ~CachedConverter() { release(); }

    GstVideoConverter *forSizes(QSize from, QSize to)
    {
        if (m_converter && from == m_from && to == m_to)
            return m_converter;
        release();
        const GstVideoInfo source = i420Info(from);
        GstVideoInfo target = i420Info(to);
        if (m_kind == Kind::ToRgb)
            gst_video_info_set_format(&target, kRgb32, guint(to.width()), guint(to.height()));
        // Each chroma sample is its 2x2 block's own, as the encoder meant; smoothing across
        // blocks would also leave the vectorised path. Scaling down, the linear filter widens
        // with the ratio, so every source pixel counts, as in a smooth scale.
        GstStructure *options = gst_structure_new(
            "options", GST_VIDEO_CONVERTER_OPT_CHROMA_RESAMPLER_METHOD, GST_TYPE_VIDEO_RESAMPLER_METHOD,
            GST_VIDEO_RESAMPLER_METHOD_NEAREST, GST_VIDEO_CONVERTER_OPT_RESAMPLER_METHOD,
            GST_TYPE_VIDEO_RESAMPLER_METHOD, GST_VIDEO_RESAMPLER_METHOD_LINEAR, GST_VIDEO_CONVERTER_OPT_DITHER_METHOD,
            GST_TYPE_VIDEO_DITHER_METHOD, GST_VIDEO_DITHER_NONE, nullptr);
        m_converter = gst_video_converter_new(const_cast<GstVideoInfo *>(&source), &target, options);
        m_from = from;
        m_to = to;
        return m_converter;
    }

private:
    void release()
    {
        if (m_converter)
            gst_video_converter_free(m_converter);
        m_converter = nullptr;
    }

    Kind m_kind;
    GstVideoConverter *m_converter = nullptr;
    QSize m_from;
    QSize m_to;
};

// A frame over memory the caller owns, with its strides: no buffer is mapped or copied.
GstVideoFrame i420Frame(const VideoPicture::I420 &picture)
{
    GstVideoFrame frame{};
    gst_video_info_set_format(&frame.info, GST_VIDEO_FORMAT_I420, guint(picture.size.width()),
                              guint(picture.size.height()));
    frame.data[0] = const_cast<uchar *>(picture.y);
    frame.data[1] = const_cast<uchar *>(picture.u);
    frame.data[2] = const_cast<uchar *>(picture.v);
    frame.info.stride[0] = picture.yStride;
    frame.info.stride[1] = picture.uStride;
    frame.info.stride[2] = picture.vStride;
    return frame;
}

// `from` scaled to `size`, in a buffer the thread keeps for the next picture.
VideoPicture::I420 scaled(const VideoPicture::I420 &from, QSize size)
{
    thread_local CachedConverter cached(CachedConverter::Kind::ScaleI420);
    thread_local std::vector<uchar> planes;
    GstVideoConverter *converter = cached.forSizes(from.size, size);
    if (!converter)
        return {};
    GstVideoFrame target{};
    target.info = i420Info(size);
    planes.resize(GST_VIDEO_INFO_SIZE(&target.info));
    for (guint plane = 0; plane < 3; ++plane)
        target.data[plane] = planes.data() + GST_VIDEO_INFO_PLANE_OFFSET(&target.info, plane);
    GstVideoFrame source = i420Frame(from);
    gst_video_converter_frame(converter, &source, &target);
    VideoPicture::I420 picture;
    picture.size = size;
    picture.y = static_cast<const uchar *>(target.data[0]);
    picture.yStride = GST_VIDEO_INFO_PLANE_STRIDE(&target.info, 0);
    picture.u = static_cast<const uchar *>(target.data[1]);
    picture.uStride = GST_VIDEO_INFO_PLANE_STRIDE(&target.info, 1);
    picture.v = static_cast<const uchar *>(target.data[2]);
    picture.vStride = GST_VIDEO_INFO_PLANE_STRIDE(&target.info, 2);
    return picture;
}

} // namespace

void VideoPicture::convert(const I420 &from, uchar *to, qsizetype toStride)
{
    if (from.size.isEmpty() || !GStreamerRuntime::ensureInitialized())
        return;
    thread_local CachedConverter cached(CachedConverter::Kind::ToRgb);
    GstVideoConverter *converter = cached.forSizes(from.size, from.size);
    if (!converter)
        return;
    GstVideoFrame source = i420Frame(from);
    GstVideoFrame target{};
    gst_video_info_set_format(&target.info, kRgb32, guint(from.size.width()), guint(from.size.height()));
    target.data[0] = to;
    target.info.stride[0] = int(toStride);
    gst_video_converter_frame(converter, &source, &target);
}

QImage VideoPicture::toImage(const I420 &from, QSize size)
{
    if (from.size.isEmpty())
        return {};
    if (size.isEmpty() || size == from.size) {
        QImage image(from.size, QImage::Format_RGB32);
        if (image.isNull())
            return {};
        convert(from, image.bits(), image.bytesPerLine());
        return image;
    }
    if (!GStreamerRuntime::ensureInitialized())
        return {};
    // Fewer pixels to turn into RGB, and a quarter of the bytes to scale.
    const I420 smaller = scaled(from, size);
    if (smaller.size.isEmpty())
        return {};
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    convert(smaller, image.bits(), image.bytesPerLine());
    return image;
}
