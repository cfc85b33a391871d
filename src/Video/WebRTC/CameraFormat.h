#pragma once

#include <QSize>
#include <QString>

#include <vector>

// One way a capture device can deliver frames, as far as choosing a capture mode needs it.
struct CameraFormat {
    QSize size;
    // The device's pixel format in the capture library's own naming ("YUYV", "MJPG", …).
    QString pixelFormat;
    // The highest rate of each frame-rate range the device offers at this size and format.
    std::vector<double> maxFrameRates;

    friend bool operator==(const CameraFormat &, const CameraFormat &) = default;
};
