// The video program (see Video/Process/ProcessVideoEngine.h): started by the application
// when video first needs the camera or a peer link, it ends once video has ended.

#include "Platform/MemoryRelease.h"
#include "Video/Process/Host/VideoEngineHost.h"
#include "Video/WebRTC/GStreamerRuntime.h"
#include "Video/WebRTC/WebRTCVideoEngine.h"

int main(int argc, char *argv[])
{
    MemoryRelease::configureAllocator();
    // Frames as large as a view at twice the pixels of a 512 x 512 tile, and a few of them
    // in flight on each side of the pipe.
    MemoryRelease::keepFramesResident(std::size_t(4) << 20, std::size_t(8) << 20);
    const int status = VideoEngineHost::main(argc, argv, [](bool loopbackOnly) {
        WebRTCVideoEngine::Options options;
        options.links.loopbackOnly = loopbackOnly;
        return std::make_unique<WebRTCVideoEngine>(std::move(options));
    });
    // The engine is gone with its host; what the framework still runs ends before the process.
    GStreamerRuntime::shutDown();
    VideoEngineHost::tornDown();
    return status;
}
