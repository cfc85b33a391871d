import QtQuick
import QtMultimedia
import Wendelbrook.Models

// One live video track (a VideoTrackRef), optionally mirrored; takes no clicks. A new
// track object detaches the old one from this view before the new one is attached.
Item {
    id: root
    property QtObject track
    property bool mirrored
    enabled: false

    // Declared before the outputs: on teardown it goes first and detaches the track while
    // the sink still exists.
    VideoTrackAttachment {
        id: attachment
        objectName: "videoTrackAttachment"
        // A view out of sight (a layout not shown) takes no frames.
        track: root.visible ? root.track : null
        sink: painter.isNeeded ? painter.videoSink : output.videoSink
    }
    VideoOutput {
        id: output
        objectName: "videoTrackOutput"
        visible: !painter.isNeeded
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectCrop
        transform: Scale {
            origin.x: output.width / 2
            xScale: root.mirrored ? -1 : 1
        }
    }
    VideoFramePainter {
        id: painter
        objectName: "videoTrackPainter"
        visible: isNeeded
        anchors.fill: parent
        transform: Scale {
            origin.x: painter.width / 2
            xScale: root.mirrored ? -1 : 1
        }
    }
}
