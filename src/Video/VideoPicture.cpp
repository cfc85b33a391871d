/*
 * Turns a planar 4:2:0 picture into 32-bit RGB with integer arithmetic. toImage() allocates the
 * picture and has convert() fill it; convert() can also write straight into a caller's memory, row
 * by row at the stride given. Nothing is kept between calls, so the planes need to stay valid only
 * during one.
 */
#include "Video/VideoPicture.h"

#include <algorithm>

namespace {

inline quint32 clampChannel(int value)
{
    return quint32(std::clamp(value, 0, 255));
}

// Fixed point in 1/256: the BT.601 video-range matrix, luma scaled from 16-235 and chroma
// from 16-240 to full range.
inline quint32 rgb(int luma, int red, int green, int blue)
{
    // Adding 128, half of 256, makes the later shift round to nearest: luma 235 without chroma
    // gives 298 * 219 + 128 = 65390, and 65390 >> 8 is 255.
    const int scaled = 298 * (luma - 16) + 128;
    return 0xff000000u | clampChannel((scaled + red) >> 8) << 16 | clampChannel((scaled + green) >> 8) << 8
         | clampChannel((scaled + blue) >> 8);
}

} // namespace

void VideoPicture::convert(const I420 &from, uchar *to, qsizetype toStride)
{
    const int width = from.size.width();
    const int height = from.size.height();
    for (int row = 0; row < height; ++row) {
        const uchar *lumaRow = from.y + qsizetype(row) * from.yStride;
        // Rows 0 and 1 share chroma row 0, so an odd height needs (height + 1) / 2 chroma rows.
        const uchar *uRow = from.u + qsizetype(row / 2) * from.uStride;
        const uchar *vRow = from.v + qsizetype(row / 2) * from.vStride;
        auto *out = reinterpret_cast<quint32 *>(to + qsizetype(row) * toStride);
        // Two pixels share each chroma sample; an odd width leaves the last one alone.
        for (int column = 0; column < width; column += 2) {
            const int u = uRow[column / 2] - 128;
            const int v = vRow[column / 2] - 128;
            const int red = 409 * v;
            const int green = -100 * u - 208 * v;
            const int blue = 516 * u;
            out[column] = rgb(lumaRow[column], red, green, blue);
            if (column + 1 < width)
                out[column + 1] = rgb(lumaRow[column + 1], red, green, blue);
        }
    }
}

QImage VideoPicture::toImage(const I420 &from)
{
    if (from.size.isEmpty())
        return {};
    QImage image(from.size, QImage::Format_RGB32);
    // The image is null when its memory could not be had; convert() must not write then.
    if (image.isNull())
        return {};
    convert(from, image.bits(), image.bytesPerLine());
    return image;
}
