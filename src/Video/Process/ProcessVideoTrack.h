#pragma once

#include "Video/VideoFrameSinks.h"
#include "Video/VideoTrackHandle.h"

#include <QImage>

#include <memory>

class VideoProcessClient;

// A track of the video program, shown here: the program sends its frames while a view
// here has a sink attached, scaled down to what the views draw. Main thread only.
class ProcessVideoTrack final : public VideoTrackHandle {
public:
    ProcessVideoTrack(std::shared_ptr<VideoProcessClient> client, qint64 id);
    ~ProcessVideoTrack() override;

    ProcessVideoTrack(const ProcessVideoTrack &) = delete;
    ProcessVideoTrack &operator=(const ProcessVideoTrack &) = delete;

    void attach(VideoFrameSink *sink) override;
    void detach(VideoFrameSink *sink) override;

    qint64 id() const { return m_id; }
    // Hands a frame of the program's to every sink attached when its turn comes.
    void show(const QImage &frame);

private:
    // The size the sinks draw at changed: the program is told.
    void resized();

    std::shared_ptr<VideoProcessClient> m_client;
    qint64 m_id;
    VideoFrameSinks m_sinks;
    // The program was asked for frames.
    bool m_watching = false;
};
