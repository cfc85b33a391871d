#pragma once

#include "Video/VideoCandidate.h"

#include <functional>
#include <memory>

class VideoTrackHandle;

// How a peer link reports to its owner. The owner builds one per link and hands it to the
// engine; the link keeps it for its whole life and is its only caller. Every callback runs
// on the main thread, on a later turn than the transport's own callback, and may still come
// after the link was closed: the owner recognises its links by a tag of its own.
struct VideoLinkEvents {
    // A local network candidate was gathered; the owner signals it to the peer.
    std::function<void(const VideoCandidate &)> candidate;
    // The peer's video track arrived; a new handle object each time.
    std::function<void(std::shared_ptr<VideoTrackHandle>)> remoteVideo;
    // The connection failed or was closed by the transport.
    std::function<void()> ended;
    // The connection lost its way to the peer (true) or found it again (false). A peer
    // that vanished without a word leaves its link here rather than failed, so the owner
    // decides how long to wait.
    std::function<void(bool)> interrupted;
};
