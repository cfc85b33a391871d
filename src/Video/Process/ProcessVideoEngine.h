#pragma once

#include "Video/Process/VideoProcessClient.h"
#include "Video/VideoEngine.h"

#include <memory>

class ProcessVideoTrack;

// The camera and the peer links, run by the video program (`wendelbrook-video`,
// VideoEngineHost): GStreamer's libraries, its registry, its threads and the camera's
// buffers live there and go when video ends, instead of staying in the application, which
// cannot unload them.
class ProcessVideoEngine final : public VideoEngine {
public:
    explicit ProcessVideoEngine(VideoProcessClient::Options options);
    ~ProcessVideoEngine() override;

    std::shared_ptr<VideoTrackHandle> cameraTrack() override;
    QCoro::Task<bool> requestAccess() override;
    QCoro::Task<> startCamera() override;
    void stopCamera() override;
    void onCameraLost(std::function<void(const std::exception_ptr &)> lost) override;
    std::shared_ptr<VideoPeerLink> makeLink(std::vector<VideoIceServer> iceServers, VideoLinkEvents events) override;

    const std::shared_ptr<VideoProcessClient> &client() const { return m_client; }

private:
    std::shared_ptr<VideoProcessClient> m_client;
    std::shared_ptr<ProcessVideoTrack> m_camera;
};
