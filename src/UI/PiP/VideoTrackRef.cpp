/*
 * Keeps a share in the track's handle for the ref's lifetime.
 */
#include "UI/PiP/VideoTrackRef.h"

#include "Video/VideoTrackHandle.h"

VideoTrackRef::VideoTrackRef(std::shared_ptr<VideoTrackHandle> handle, QObject *parent)
    : QObject(parent)
    , m_handle(std::move(handle))
{
}
