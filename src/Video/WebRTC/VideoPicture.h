#pragma once

#include <QImage>
#include <QSize>

// Turns the decoded pictures of video tracks into RGB images on the CPU, with GStreamer's
// converter, on the thread that decoded them, so that views only paint them.
namespace VideoPicture {

// A picture of three 8-bit planes, chroma at half the width and height rounded up (I420):
// what our cameras and decoders hand out. Each plane's rows are `stride` bytes apart.
struct I420 {
    QSize size;
    const uchar *y = nullptr;
    int yStride = 0;
    const uchar *u = nullptr;
    int uStride = 0;
    const uchar *v = nullptr;
    int vStride = 0;
};

// Writes `from` as 0xffRRGGBB pixels (QImage::Format_RGB32) into `to`, whose rows are
// `toStride` bytes apart and at least 4 * width long. Colours are read as BT.601 with
// video range (luma 16-235), as cameras and VP8 decoders give them.
void convert(const I420 &from, uchar *to, qsizetype toStride);

// `from` as a new image in QImage::Format_RGB32, at `size` where that is given and not
// `from`'s own (scaled smoothly, proportions as `size` says); a null image for an empty
// picture.
QImage toImage(const I420 &from, QSize size = {});

} // namespace VideoPicture
