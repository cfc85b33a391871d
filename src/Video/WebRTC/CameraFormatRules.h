#pragma once

#include "Video/WebRTC/CameraFormat.h"

#include <QString>

#include <optional>
#include <vector>

// How capture is set up: the cheapest mode that still fills the 320 by 240 we send, and no
// more frames than we encode.
namespace CameraFormatRules {

inline constexpr int kCaptureWidth = 320;
inline constexpr int kCaptureHeight = 240;
inline constexpr int kMaxFrameRate = 15;

// The index of the format to capture in: the smallest area of those at least 320 by 240,
// looking first among those in `preferredPixelFormat`; the earlier of equal areas. When no
// format is large enough, the first one whatever its size; nothing for an empty list.
std::optional<std::size_t> chooseFormat(const std::vector<CameraFormat> &formats, const QString &preferredPixelFormat);

// The whole frame rate to ask the device for: the highest of `maxFrameRates` (15 when
// there is none), cut towards zero and held within 1 to 15.
int frameRate(const std::vector<double> &maxFrameRates);

} // namespace CameraFormatRules
