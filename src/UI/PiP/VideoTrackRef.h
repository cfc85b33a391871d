#pragma once

#include <QObject>

#include <memory>

class VideoTrackHandle;

// A video track as QML holds it. Views tell tracks apart by this object: whoever hands
// tracks to QML keeps one ref per track for as long as the track lasts, so a view sees a
// new object only when the track itself was replaced.
class VideoTrackRef : public QObject {
    Q_OBJECT

public:
    explicit VideoTrackRef(std::shared_ptr<VideoTrackHandle> handle, QObject *parent = nullptr);

    const std::shared_ptr<VideoTrackHandle> &handle() const { return m_handle; }

private:
    std::shared_ptr<VideoTrackHandle> m_handle;
};
