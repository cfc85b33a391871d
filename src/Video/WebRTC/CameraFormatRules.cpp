/*
 * Chooses a capture mode and a frame rate from what a device lists. chooseFormat() answers with an
 * index into the caller's list, so the caller can map the choice back to whatever it keeps in the
 * same order.
 */
#include "Video/WebRTC/CameraFormatRules.h"

#include <algorithm>
#include <cmath>

namespace CameraFormatRules {

std::optional<std::size_t> chooseFormat(const std::vector<CameraFormat> &formats, const QString &preferredPixelFormat)
{
    const auto largeEnough = [](const CameraFormat &format) {
        return format.size.width() >= kCaptureWidth && format.size.height() >= kCaptureHeight;
    };
    const auto area = [&](std::size_t index) {
        // Widened before multiplying, so that a huge stated size cannot overflow an int.
        return qint64(formats[index].size.width()) * formats[index].size.height();
    };

    std::vector<std::size_t> large;
    std::vector<std::size_t> preferred;
    for (std::size_t index = 0; index < formats.size(); ++index) {
        if (!largeEnough(formats[index]))
            continue;
        large.push_back(index);
        if (formats[index].pixelFormat == preferredPixelFormat)
            preferred.push_back(index);
    }
    // The preferred pixel format outranks size: 640x480 in it wins over 320x240 in another.
    const std::vector<std::size_t> &pool = preferred.empty() ? large : preferred;
    if (pool.empty())
        return formats.empty() ? std::nullopt : std::optional<std::size_t>(0);

    std::size_t best = pool.front();
    for (std::size_t index : pool) {
        // Strictly smaller, so the earlier of equal areas stays.
        if (area(index) < area(best))
            best = index;
    }
    return best;
}

int frameRate(const std::vector<double> &maxFrameRates)
{
    double highest = kMaxFrameRate;
    if (!maxFrameRates.empty())
        highest = *std::max_element(maxFrameRates.begin(), maxFrameRates.end());
    // NaN and infinities from a confused driver must not reach the integer cut.
    if (!std::isfinite(highest))
        return highest > 0 ? kMaxFrameRate : 1;
    // 29.97 gives 15, 7.5 gives 7 and 0.5 is raised to 1. Clamping comes before the cast, which
    // could not hold a huge rate.
    return int(std::clamp(std::trunc(highest), 1.0, double(kMaxFrameRate)));
}

} // namespace CameraFormatRules
