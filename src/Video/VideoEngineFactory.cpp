/*
 * Holds one process-wide factory, empty until one is installed; callers get a copy, so a later
 * install does not change what they hold.
 */
#include "Video/VideoEngineFactory.h"

#include "Video/NoCameraVideoEngine.h"

namespace {

VideoEngineFactory &installed()
{
    static VideoEngineFactory factory;
    return factory;
}

} // namespace

VideoEngineFactory VideoEngines::defaultFactory()
{
    if (installed())
        return installed();
    return [] { return std::make_shared<NoCameraVideoEngine>(); };
}

void VideoEngines::setDefaultFactory(VideoEngineFactory factory)
{
    installed() = std::move(factory);
}
