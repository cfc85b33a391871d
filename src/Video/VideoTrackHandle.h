#pragma once

class QVideoSink;

// One video track, the local camera or a peer's video, that views can show. Handles have
// identity: the session and the views tell tracks apart by object, never by content, so
// two handles are the same track only when they are the same object.
//
// A view shows a track by handing it the sink of its video output; the track then pushes
// its frames into that sink (from any thread: a sink takes frames thread-safely) until the
// sink is detached. Main thread only for attach and detach.
class VideoTrackHandle {
public:
    virtual ~VideoTrackHandle() = default;

    // Starts delivering frames to `sink`. A track that cannot render on this machine
    // keeps the sink empty. Attaching a sink twice counts once.
    virtual void attach(QVideoSink *sink) = 0;
    // Stops delivering to `sink` before the view goes; an unknown sink is ignored.
    virtual void detach(QVideoSink *sink) = 0;
};
