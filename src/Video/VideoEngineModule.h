#pragma once

#include "Video/VideoEngineFactory.h"

#include <QString>

class VideoEngine;

// The camera engine on GStreamer (src/Video/WebRTC/) is a module of its own, loaded when a
// video session first needs an engine: a start-up that never uses the camera does not load
// GStreamer's libraries.
namespace VideoEngineModule {

// What the module exports: a new engine, owned by the caller.
inline constexpr const char *kMakeEngineSymbol = "wendelbrook_make_video_engine";
using MakeEngine = VideoEngine *(*)();

// A factory that loads the module at `path` on its first call and makes its engines. A
// module that cannot be loaded is logged once and every engine is a NoCameraVideoEngine.
VideoEngineFactory factory(QString path);

} // namespace VideoEngineModule
