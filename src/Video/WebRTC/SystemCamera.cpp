/*
 * Finds a camera and describes, as a piece of pipeline text, the mode to capture in. open() picks
 * a device and hands it to open(device), which reads its caps and lets modeFor() flatten them into
 * modes, choose one through CameraFormatRules and write the filter for it. Having no device or no
 * usable mode gives an empty result, while a device that cannot make its source element throws.
 */
#include "Video/WebRTC/SystemCamera.h"

#include "Video/WebRTC/CameraFormatRules.h"
#include "Video/VideoCameraError.h"

#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>

namespace {

// One mode a device offers, as the format rules see it, and the caps structure it came from.
struct Mode {
    CameraFormat format;
    // Borrowed from the caps, which must outlive the mode.
    const GstStructure *structure;
};

// The pixel formats of a structure: each raw format the framework knows by name, motion
// JPEG, or one unnamed raw format when the structure leaves it open.
std::vector<QString> pixelFormatsOf(const GstStructure *structure)
{
    if (gst_structure_has_name(structure, "image/jpeg"))
        return {QString::fromLatin1(SystemCamera::kMotionJpeg)};
    if (!gst_structure_has_name(structure, "video/x-raw"))
        return {};
    const GValue *value = gst_structure_get_value(structure, "format");
    // An empty name still makes a mode: capsFor() then writes "video/x-raw" without a format and
    // leaves the choice to negotiation.
    if (!value)
        return {QString()};
    std::vector<const GValue *> names;
    if (GST_VALUE_HOLDS_LIST(value)) {
        for (guint index = 0; index < gst_value_list_get_size(value); ++index)
            names.push_back(gst_value_list_get_value(value, index));
    } else {
        names.push_back(value);
    }
    std::vector<QString> formats;
    for (const GValue *name : names) {
        // Only names the framework knows go into the capture's description.
        if (G_VALUE_HOLDS_STRING(name)
            && gst_video_format_from_string(g_value_get_string(name)) != GST_VIDEO_FORMAT_UNKNOWN)
            formats.push_back(QString::fromLatin1(g_value_get_string(name)));
    }
    // Empty when no name was known, and modesOf() then adds no mode for the structure.
    return formats;
}

// A fixed size, or the size we send held within a range the device allows.
std::optional<int> sizeOf(const GValue *value, int wanted)
{
    if (!value)
        return std::nullopt;
    if (G_VALUE_HOLDS_INT(value))
        return g_value_get_int(value);
    if (GST_VALUE_HOLDS_INT_RANGE(value)) {
        const int low = gst_value_get_int_range_min(value);
        const int high = gst_value_get_int_range_max(value);
        const int step = std::max(1, gst_value_get_int_range_step(value));
        // Also keeps the rounding below to positive differences.
        if (wanted <= low)
            return low;
        // Rounds up to the next step so the size still fills what is wanted: from 160 in steps of
        // 32, a wanted 240 takes (80 + 31) / 32 = 3 steps and gives 256. A range that ends lower
        // gives its top, which chooseFormat() then counts as too small.
        return std::min(high, low + (wanted - low + step - 1) / step * step);
    }
    return std::nullopt;
}

double rateOf(const GValue *fraction)
{
    double rate = 0;
    gst_util_fraction_to_double(gst_value_get_fraction_numerator(fraction),
                                gst_value_get_fraction_denominator(fraction), &rate);
    return rate;
}

// The highest rate of each rate the structure offers: one per listed rate, the top of a range.
std::vector<double> maxFrameRatesOf(const GstStructure *structure)
{
    const GValue *value = gst_structure_get_value(structure, "framerate");
    // Without any rate, frameRate() falls back to its maximum of 15.
    if (!value)
        return {};
    if (GST_VALUE_HOLDS_FRACTION(value))
        return {rateOf(value)};
    // The top may be enormous for an open range; frameRate() brings it down to 15.
    if (GST_VALUE_HOLDS_FRACTION_RANGE(value))
        return {rateOf(gst_value_get_fraction_range_max(value))};
    std::vector<double> rates;
    if (GST_VALUE_HOLDS_LIST(value)) {
        for (guint index = 0; index < gst_value_list_get_size(value); ++index) {
            const GValue *item = gst_value_list_get_value(value, index);
            if (GST_VALUE_HOLDS_FRACTION(item))
                rates.push_back(rateOf(item));
            else if (GST_VALUE_HOLDS_FRACTION_RANGE(item))
                rates.push_back(rateOf(gst_value_get_fraction_range_max(item)));
        }
    }
    return rates;
}

// Whether the structure offers `rate` frames a second: its one rate, one of its list, or
// within its range; one that names no rate takes any.
bool holdsRate(const GstStructure *structure, int rate)
{
    const GValue *offered = gst_structure_get_value(structure, "framerate");
    if (!offered)
        return true;
    GValue asked = G_VALUE_INIT;
    g_value_init(&asked, GST_TYPE_FRACTION);
    gst_value_set_fraction(&asked, rate, 1);
    // With no destination the intersection is only a test. A device that lists just 30/1 does not
    // hold 15/1.
    const bool holds = gst_value_intersect(nullptr, offered, &asked);
    g_value_unset(&asked);
    return holds;
}

std::vector<Mode> modesOf(const GstCaps *caps)
{
    std::vector<Mode> modes;
    for (guint index = 0; index < gst_caps_get_size(caps); ++index) {
        // Frames in device or GPU memory need an upload path capture does not have.
        const GstCapsFeatures *features = gst_caps_get_features(caps, index);
        if (features && !gst_caps_features_is_equal(features, GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY))
            continue;
        const GstStructure *structure = gst_caps_get_structure(caps, index);
        const auto width = sizeOf(gst_structure_get_value(structure, "width"), CameraFormatRules::kCaptureWidth);
        const auto height = sizeOf(gst_structure_get_value(structure, "height"), CameraFormatRules::kCaptureHeight);
        if (!width || !height || *width <= 0 || *height <= 0)
            continue;
        // A structure naming several pixel formats becomes that many modes, all sharing its size,
        // rates and pointer.
        const std::vector<double> rates = maxFrameRatesOf(structure);
        for (const QString &pixelFormat : pixelFormatsOf(structure))
            modes.push_back(Mode{CameraFormat{QSize(*width, *height), pixelFormat, rates}, structure});
    }
    return modes;
}

GstDeviceMonitor *videoSources()
{
    // One monitor for the process: each adds handlers to the framework's provider
    // singletons that are never taken off.
    static GstDeviceMonitor *const monitor = [] {
        GstDeviceMonitor *made = gst_device_monitor_new();
        gst_device_monitor_add_filter(made, "Video/Source", nullptr);
        return made;
    }();
    // The monitor is not started, so asking it for devices probes the hardware at that moment and
    // finds a camera plugged in since the last time.
    return monitor;
}

bool marksDefault(GstDevice *device)
{
    // The structure is the caller's to free and may be null. A missing property leaves isDefault
    // at FALSE.
    GstStructure *properties = gst_device_get_properties(device);
    gboolean isDefault = FALSE;
    if (properties) {
        gst_structure_get_boolean(properties, "is-default", &isDefault);
        gst_structure_free(properties);
    }
    return isDefault;
}

} // namespace

// Builds caps text such as "video/x-raw,format=YUY2,width=320,height=240,framerate=15/1". The
// pixel format goes in as it stands, so it has to be a plain format name, as those from
// pixelFormatsOf() are.
QString SystemCamera::capsFor(const CameraFormat &format, std::optional<int> frameRate)
{
    QString caps;
    if (format.pixelFormat == QLatin1String(kMotionJpeg))
        caps = QStringLiteral("image/jpeg");
    else if (format.pixelFormat.isEmpty())
        caps = QStringLiteral("video/x-raw");
    else
        caps = QStringLiteral("video/x-raw,format=") + format.pixelFormat;
    caps += QStringLiteral(",width=%1,height=%2").arg(format.size.width()).arg(format.size.height());
    if (frameRate)
        caps += QStringLiteral(",framerate=%1/1").arg(*frameRate);
    return caps;
}

std::optional<QString> SystemCamera::modeFor(const GstCaps *caps)
{
    if (!caps)
        return std::nullopt;
    const std::vector<Mode> modes = modesOf(caps);
    std::vector<CameraFormat> formats;
    // Same order as `modes`, so the index chosen below fits both lists.
    for (const Mode &mode : modes)
        formats.push_back(mode.format);
    const auto chosen = CameraFormatRules::chooseFormat(formats, QString::fromLatin1(kPreferred));
    if (!chosen)
        return std::nullopt;
    const Mode &mode = modes[*chosen];
    const int rate = CameraFormatRules::frameRate(mode.format.maxFrameRates);
    // The rate is named only if the device offers it exactly; otherwise the filter could not be
    // negotiated. With 30/1 alone on offer, 15 is left out and the device's own rate stands.
    const std::optional<int> asked = holdsRate(mode.structure, rate) ? std::optional<int>(rate) : std::nullopt;
    // The quotes keep the commas of the caps inside one property value when the description is
    // parsed.
    QString description = QStringLiteral("capsfilter caps=\"%1\"").arg(capsFor(mode.format, asked));
    // Motion JPEG is decoded here, so what follows receives raw video in every mode.
    if (mode.format.pixelFormat == QLatin1String(kMotionJpeg))
        description += QStringLiteral(" ! jpegdec");
    return description;
}

std::optional<CaptureSource> SystemCamera::open(GstDevice *device)
{
    if (!device)
        return std::nullopt;
    GstCaps *caps = gst_device_get_caps(device);
    // The result is text that refers to nothing in the caps, so they can be released right after,
    // whether or not a mode was found.
    const std::optional<QString> mode = modeFor(caps);
    if (caps)
        gst_caps_unref(caps);
    if (!mode)
        return std::nullopt;
    GstElement *element = gst_device_create_element(device, nullptr);
    if (!element)
        throw VideoCameraError::startFailed(GStreamerRuntime::failure(5, QStringLiteral("the camera made no source")));
    // A new element comes with a floating reference. Sinking it makes that reference ours for
    // GstRef to release; left floating, it would be taken over by the first bin the element is
    // added to.
    return CaptureSource{GstRef<GstElement>(GST_ELEMENT(gst_object_ref_sink(element))), *mode};
}

std::optional<CaptureSource> SystemCamera::open()
{
    if (!GStreamerRuntime::ensureInitialized())
        return std::nullopt;
    // The list and the reference it holds on each device are released together on leaving, after
    // open(chosen) has finished with its borrowed pointer.
    const std::unique_ptr<GList, decltype([](GList *list) { g_list_free_full(list, gst_object_unref); })> devices(
        gst_device_monitor_get_devices(videoSources()));
    // The first device stands in when none is marked as default. With no devices this stays null,
    // which open(device) answers with nothing.
    GstDevice *chosen = devices ? GST_DEVICE(devices->data) : nullptr;
    for (GList *item = devices.get(); item; item = item->next) {
        if (marksDefault(GST_DEVICE(item->data))) {
            chosen = GST_DEVICE(item->data);
            break;
        }
    }
    return open(chosen);
}
