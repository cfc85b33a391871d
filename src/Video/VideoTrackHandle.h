#pragma once

class VideoFrameSink;

// One video track, the local camera or a peer's video, that views can show. Handles have
// identity: the session and the views tell tracks apart by object, never by content, so
// two handles are the same track only when they are the same object.
//
// A view shows a track by handing it its frame sink; the track then puts its frames into
// that sink, on the main thread, until the sink is detached. Main thread only.
class VideoTrackHandle {
public:
    virtual ~VideoTrackHandle() = default;

    // Starts delivering frames to `sink`. A track that cannot render on this machine
    // keeps the sink empty. Attaching a sink twice counts once.
    virtual void attach(VideoFrameSink *sink) = 0;
    // Stops delivering to `sink` before the view goes; an unknown sink is ignored.
    virtual void detach(VideoFrameSink *sink) = 0;
};
