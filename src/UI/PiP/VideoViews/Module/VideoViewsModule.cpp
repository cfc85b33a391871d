// The entry of wendelbrook-videoviews.so, which VideoViewsLoader loads with the first video
// panel. The module takes the application's own symbols from the executable that loads it.

#include "Platform/ModuleEntry.h"
#include "UI/PiP/VideoViews/VideoViewTypes.h"

#include <QtGlobal>

WENDELBROOK_MODULE_BUILD_ID()

extern "C" Q_DECL_EXPORT void wendelbrook_register_video_views()
{
    VideoViewTypes::registerAll();
}
