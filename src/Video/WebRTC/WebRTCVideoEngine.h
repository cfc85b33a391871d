#pragma once

#include "Platform/Scheduler.h"
#include "Video/VideoEngine.h"
#include "Video/WebRTC/SystemCamera.h"
#include "Video/WebRTC/WebRTCLinkOptions.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CameraFanOut;
class WebRTCPeerLink;
class WebRTCTrack;
typedef struct _GstElement GstElement;

// The camera side of video on GStreamer: one capture pipeline scaled to 320 by 240 at 15
// frames per second, whose frames go to the one camera track (the own preview) and, encoded
// once, to every link's sender (CameraFanOut). Links are webrtcbin connections of their own (WebRTCPeerLink).
class WebRTCVideoEngine final : public VideoEngine {
public:
    // What capture reads from; nothing when the machine has no camera. May throw a
    // VideoCameraError.
    using Source = std::function<std::optional<CaptureSource>()>;
    // Whether the camera may be used. Linux asks nobody, so the default says yes; the
    // seam keeps the refusal path reachable.
    using AccessCheck = std::function<QCoro::Task<bool>()>;

    struct Options {
        Source source;      // default: SystemCamera
        AccessCheck access; // default: yes
        WebRTCLinkOptions links;
        // How long a start waits for the first frame before it counts as failed.
        std::chrono::milliseconds startTimeout = std::chrono::seconds(5);
        Scheduler scheduler; // default: Scheduling::continuous()
    };

    // The own preview's frames come at least this far apart (see the constructor).
    static constexpr std::chrono::milliseconds kOwnPreviewGap{100};

    WebRTCVideoEngine();
    explicit WebRTCVideoEngine(Options options);
    ~WebRTCVideoEngine() override;

    std::shared_ptr<VideoTrackHandle> cameraTrack() override;
    QCoro::Task<bool> requestAccess() override;
    QCoro::Task<> startCamera() override;
    void stopCamera() override;
    std::shared_ptr<VideoPeerLink> makeLink(std::vector<VideoIceServer> iceServers, VideoLinkEvents events) override;

    bool isCapturing() const { return m_capturing; }
    // For tests: frames encoded for the links so far, however many links send them.
    int framesEncoded() const;

    struct Run;

private:
    static GstElement *makeCapture(CaptureSource &source);
    void tearDown();

    Options m_options;
    // Every link made that may still be open: whoever still holds one when the engine goes,
    // its streaming threads must stop before the media framework is torn down.
    std::vector<std::weak_ptr<WebRTCPeerLink>> m_links;
    std::shared_ptr<CameraFanOut> m_fanOut;
    std::shared_ptr<WebRTCTrack> m_camera;
    GstElement *m_capture = nullptr;
    std::shared_ptr<Run> m_run;
    bool m_capturing = false;
};
