#pragma once

#include "Video/WebRTC/CameraFormat.h"

#include <QString>

#include <optional>

class QCameraDevice;

// The machine's camera as a capture source: the default video input, else the first one,
// in the cheapest mode that still fills what links send.
struct SystemCamera {
    // A source description for a GStreamer pipeline ("v4l2src … ! caps [! decoder]") that
    // delivers raw video; nothing when there is no camera or it offers no usable format.
    static std::optional<QString> sourceDescription();

    // The same for one device and the mode chosen from its formats.
    static std::optional<QString> sourceDescription(const QCameraDevice &device);
    // The framework's caps (and decoder) for a mode at `frameRate`; the rate is asked of
    // the device only where the mode's range holds it, else a later stage drops frames.
    static QString capsFor(const CameraFormat &format, double minFrameRate, int frameRate);
};
