import QtQuick
import Wendelbrook.Models

// One live video track (a VideoTrackRef), optionally mirrored; takes no clicks. A new
// track object detaches the old one from this view before the new one is attached. While it
// `showing` a frame, the frame covers the whole view: what lies under it need not be drawn.
Item {
    id: root
    property QtObject track
    property bool mirrored
    readonly property bool showing: painter.showing
    enabled: false

    // Declared before the painter: on teardown it goes first and detaches the track while
    // the sink still exists.
    VideoTrackAttachment {
        id: attachment
        objectName: "videoTrackAttachment"
        // A view out of sight (a layout not shown) takes no frames.
        track: root.visible ? root.track : null
        sink: painter.videoSink
    }
    VideoFramePainter {
        id: painter
        objectName: "videoTrackPainter"
        anchors.fill: parent
        transform: Scale {
            origin.x: painter.width / 2
            xScale: root.mirrored ? -1 : 1
        }
    }
}
