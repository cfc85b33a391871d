// The entry point of the video module the application loads on first use
// (Video/VideoEngineModule.h).

#include "Platform/ModuleEntry.h"
#include "Video/VideoEngineModule.h"
#include "Video/WebRTC/WebRTCVideoEngine.h"

WENDELBROOK_MODULE_BUILD_ID()

extern "C" Q_DECL_EXPORT VideoEngine *wendelbrook_make_video_engine()
{
    return new WebRTCVideoEngine();
}

static_assert(std::is_same_v<decltype(&wendelbrook_make_video_engine), VideoEngineModule::MakeEngine>);
