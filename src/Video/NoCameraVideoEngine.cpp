/*
 * Stands in for a video engine where there is no camera, with a track that ignores its sinks.
 */
#include "Video/NoCameraVideoEngine.h"

#include "Video/VideoCameraError.h"

namespace {

// Never carries a frame: an attached view stays empty.
class EmptyTrack final : public VideoTrackHandle {
public:
    void attach(VideoFrameSink *) override { }
    void detach(VideoFrameSink *) override { }
};

} // namespace

NoCameraVideoEngine::NoCameraVideoEngine()
    : m_track(std::make_shared<EmptyTrack>())
{
}

QCoro::Task<bool> NoCameraVideoEngine::requestAccess()
{
    co_return true;
}

QCoro::Task<> NoCameraVideoEngine::startCamera()
{
    throw VideoCameraError::noCamera();
    // Makes this a coroutine, so the error above reaches whoever awaits the task, not the caller
    // of startCamera().
    co_return;
}
