#pragma once

#include "Video/VideoEngine.h"

#include <functional>
#include <memory>

// Makes the camera engine of a video session, on the main thread, when the session first
// needs one.
using VideoEngineFactory = std::function<std::shared_ptr<VideoEngine>()>;

namespace VideoEngines {

// What the application's video session is built with: the factory installed last, or one
// that makes a NoCameraVideoEngine. A media back end installs its factory at start-up,
// before the session is first used.
VideoEngineFactory defaultFactory();
void setDefaultFactory(VideoEngineFactory factory);

} // namespace VideoEngines
