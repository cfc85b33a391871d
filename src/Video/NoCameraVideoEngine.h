#pragma once

#include "Video/VideoEngine.h"

// The engine of a build without a media back end: access is granted, but there is never a
// camera to start and no link can be made, so the user sees "No camera found." and the
// session stays without video.
class NoCameraVideoEngine final : public VideoEngine {
public:
    NoCameraVideoEngine();

    std::shared_ptr<VideoTrackHandle> cameraTrack() override { return m_track; }
    QCoro::Task<bool> requestAccess() override;
    QCoro::Task<> startCamera() override;
    void stopCamera() override { }
    std::shared_ptr<VideoPeerLink> makeLink(std::vector<VideoIceServer>, VideoLinkEvents) override { return nullptr; }

private:
    std::shared_ptr<VideoTrackHandle> m_track;
};
