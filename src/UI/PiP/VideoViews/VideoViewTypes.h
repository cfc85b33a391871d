#pragma once

// The QML types of live video, under "import Wendelbrook.Models". They live in a module of
// their own (wendelbrook-videoviews.so) that the first video panel loads (VideoViewsLoader),
// so the application starts without them.
namespace VideoViewTypes {

// Called once per process, by the module's entry when VideoViewsLoader loads it.
void registerAll();

} // namespace VideoViewTypes
