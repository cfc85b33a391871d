#pragma once

#include "Video/VideoFrameSink.h"

#include <QObject>
#include <QPointer>

#include <memory>

class VideoTrackHandle;
class VideoTrackRef;

Q_MOC_INCLUDE("UI/PiP/VideoTrackRef.h")

// Hands one view's frame sink to one track: attached while both are set, detached from
// the old track when the track is replaced, from the track when the sink goes or changes,
// and when this object goes. A replaced track takes its last frame out of the sink. Declared
// before the painter in a view, so that the view's teardown detaches while the sink still
// exists.
class VideoTrackAttachment : public QObject {
    Q_OBJECT
    Q_PROPERTY(VideoTrackRef *track READ track WRITE setTrack NOTIFY trackChanged)
    Q_PROPERTY(VideoFrameSink *sink READ sink WRITE setSink NOTIFY sinkChanged)

public:
    explicit VideoTrackAttachment(QObject *parent = nullptr);
    ~VideoTrackAttachment() override;

    VideoTrackRef *track() const { return m_track; }
    void setTrack(VideoTrackRef *track);
    VideoFrameSink *sink() const { return m_sink; }
    void setSink(VideoFrameSink *sink);

signals:
    void trackChanged();
    void sinkChanged();

private:
    void detach();
    void attach();

    QPointer<VideoTrackRef> m_track;
    QPointer<VideoFrameSink> m_sink;
    // What is attached now; kept apart from the properties so a ref or a sink that is
    // already gone can still be detached from the track it was attached to.
    std::shared_ptr<VideoTrackHandle> m_attachedHandle;
    VideoFrameSink *m_attachedSink = nullptr;
};
