#pragma once

#include "Video/VideoIceServer.h"
#include "Video/VideoLinkEvents.h"
#include "Video/VideoPeerLink.h"
#include "Video/VideoTrackHandle.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

// The camera and the factory of peer links; one per video session. The video logic above
// it knows nothing of the camera device, the media framework or the network.
//
// Main thread only; the asynchronous operations resume their caller on the main thread.
class VideoEngine {
public:
    virtual ~VideoEngine() = default;

    // The local camera's track for the own preview; the same object on every read for the
    // engine's life, carrying frames only while the camera runs.
    virtual std::shared_ptr<VideoTrackHandle> cameraTrack() = 0;

    // Whether the application may use the camera, asking the user first where nobody has
    // decided yet. Never throws; a refusal is false.
    virtual QCoro::Task<bool> requestAccess() = 0;
    // On return capture runs. Throws VideoCameraError::noCamera (no device, or no usable
    // format) or VideoCameraError::startFailed with the capturer's error; capture then
    // does not run.
    virtual QCoro::Task<> startCamera() = 0;
    // Stops capture if it runs; otherwise does nothing.
    virtual void stopCamera() = 0;
    // How the owner hears of a camera that was running and has stopped for good (its capture
    // ended and could not be brought back): capture no longer runs, and `lost` is called
    // with why (a VideoCameraError), on the main thread and on a later turn than the cause.
    // Never for a start still under way, which fails instead, nor once the owner stopped
    // or started the camera again. Set once, by the owner; an engine that cannot tell keeps
    // this default and never calls it.
    virtual void onCameraLost(std::function<void(const std::exception_ptr &)> lost) { static_cast<void>(lost); }

    // A new link that can send the camera but sends nothing yet, using these relay and
    // discovery servers (none without a video configuration). Null when the transport
    // refuses to make a connection; never throws.
    virtual std::shared_ptr<VideoPeerLink> makeLink(std::vector<VideoIceServer> iceServers, VideoLinkEvents events) = 0;
};
