#pragma once

#include "Video/WebRTC/CameraFormat.h"
#include "Video/WebRTC/GStreamerRuntime.h"

#include <QString>

#include <optional>

typedef struct _GstCaps GstCaps;
typedef struct _GstDevice GstDevice;
typedef struct _GstElement GstElement;

// What one capture run reads from.
struct CaptureSource {
    // The camera's own source element, made by its device (v4l2src on the device's node,
    // pipewiresrc on its PipeWire node, …); none when `description` is the whole source.
    GstRef<GstElement> element;
    // With an element: what follows it, the chosen mode's caps and, for a compressed mode,
    // its decoder ("capsfilter caps=… ! jpegdec"). Without: a whole source description
    // delivering raw video ("videotestsrc is-live=true ! caps").
    QString description;

    static CaptureSource described(QString description) { return CaptureSource{nullptr, std::move(description)}; }
};

// The machine's camera, as the media framework lists it among its video sources: the one
// a device marks as default, else the first, in the cheapest mode that still fills what
// links send.
struct SystemCamera {
    // Nothing when there is no camera or the chosen one offers no usable mode. Throws
    // VideoCameraError::startFailed when its device cannot make a source element.
    static std::optional<CaptureSource> open();
    // The same for one device.
    static std::optional<CaptureSource> open(GstDevice *device);

    // What follows the device's element for the mode chosen among its `caps` (the device's
    // own caps): a capsfilter and, for motion JPEG, a decoder. Nothing when no structure of
    // the caps is raw video or motion JPEG of a known size.
    static std::optional<QString> modeFor(const GstCaps *caps);
    // The caps of one mode; the frame rate is left out when the mode cannot deliver it,
    // and a later stage drops frames instead.
    static QString capsFor(const CameraFormat &format, std::optional<int> frameRate);

    // The pixel format capture prefers: packed 4:2:2 needs neither a decoder nor a costly
    // conversion.
    static constexpr const char *kPreferred = "YUY2";
    // The name motion JPEG modes go by among the formats.
    static constexpr const char *kMotionJpeg = "MJPG";
};
