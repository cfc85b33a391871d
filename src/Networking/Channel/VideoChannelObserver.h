#pragma once

#include "Networking/Channel/VideoConfig.h"
#include "Networking/Channel/VideoElsewhere.h"
#include "Networking/Channel/VideoIncomingSignal.h"
#include "Networking/Channel/VideoPeerAnnouncement.h"

#include <optional>

// The one listener for video traffic on the lobby: the video session. Implemented by a
// QObject, which the socket holds weakly; every call comes on the main thread from inside
// the socket's handling of a frame or a reply, and nothing is expected back.
class VideoChannelObserver {
public:
    virtual ~VideoChannelObserver() = default;

    // After every "ok" to the lobby's join; nothing when the join offers no video.
    virtual void videoChannelDidJoin(const std::optional<VideoConfig> &config) = 0;
    virtual void videoStateDidArrive(const VideoPeerAnnouncement &announcement) = 0;
    virtual void videoSignalDidArrive(const VideoIncomingSignal &signal) = 0;
    virtual void videoDidMoveElsewhere(VideoElsewhere elsewhere) = 0;
    // The friends' presence was set aside to wait for a new picture; what the session knew
    // of its peers may be out of date.
    virtual void videoChannelDidReset() = 0;
};
