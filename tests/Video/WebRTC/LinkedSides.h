#pragma once

// Two members' ends of real links in one process, each with an engine of its own on a live
// test picture and the loopback interface, and a relay standing in for the lobby.

#include "Video/WebRTC/RemoteFrameGate.h"
#include "Video/WebRTC/WebRTCVideoEngine.h"
#include "support/VideoLinkEnd.h"

#include <chrono>

namespace LinkedSides {

// Generous: real video encoded, sent and decoded under the sanitizers on a busy two-core
// machine takes tens of seconds to start and link; a passing test never waits it out.
inline constexpr std::chrono::seconds kWait{60};
// Shorter than the peer's reports are apart (about 5 s), longer than its frames.
inline constexpr std::chrono::milliseconds kSilence{1500};

// An engine on a live test picture, or with `pattern` null on the machine's camera (the
// test plugin's stand-in, TestCameras.h), whose links stay on the loopback interface.
inline WebRTCVideoEngine::Options testPicture(const char *pattern, QSize remoteFrameLimit)
{
    WebRTCVideoEngine::Options options;
    if (pattern) {
        options.source = [pattern] {
            return std::optional(
                CaptureSource::described(QStringLiteral("videotestsrc is-live=true pattern=%1").arg(pattern)));
        };
    }
    options.links.loopbackOnly = true;
    options.links.remoteFrameLimit = remoteFrameLimit;
    options.links.silenceLimit = kSilence;
    return options;
}

} // namespace LinkedSides

// One member's end of a link on an engine of its own (VideoLinkEnd).
struct Side : VideoLinkEnd {
    explicit Side(const char *pattern, QSize remoteFrameLimit = RemoteFrameGate::kDefaultLimit)
        : VideoLinkEnd(engine)
        , engine(LinkedSides::testPicture(pattern, remoteFrameLimit))
    {
    }

    WebRTCVideoEngine engine;
};
