import QtQuick
import Wendelbrook.Models

// One remote member's video tile, 160 x 120, with the name and "Public space" tags at the
// bottom-leading corner. It is one element to assistive technology, spoken as
// `spokenLabel` whether or not the name shows.
Item {
    id: root
    property string name
    property bool isPublic
    property bool showsName
    property string spokenLabel
    property QtObject track
    property QtObject theme
    property QtObject pipStyle
    implicitWidth: 160
    implicitHeight: 120

    Accessible.role: Accessible.Graphic
    Accessible.name: root.spokenLabel

    PiPComponentTexts { id: texts }

    RoundedClip {
        id: face
        anchors.fill: parent
        radius: 10

        // Drawn only where no picture covers it: the software renderer would draw it under
        // every repaint of the picture.
        Rectangle {
            objectName: "pipTileBackground"
            anchors.fill: parent
            visible: !video.showing
            radius: 10
            color: root.pipStyle ? root.pipStyle.videoBackground : "black"
        }
        VideoTrackView {
            id: video
            anchors.fill: parent
            track: root.track
        }
        Row {
            objectName: "pipTileTags"
            x: 6
            y: parent.height - 6 - height
            width: Math.min(implicitWidth, parent.width - 12)
            spacing: 4
            PiPTag {
                objectName: "pipNameTag"
                visible: root.showsName
                width: Math.min(implicitWidth, face.width - 12)
                text: root.name
                theme: root.theme
                pipStyle: root.pipStyle
            }
            PiPTag {
                objectName: "pipPublicTag"
                visible: root.isPublic
                text: texts.publicSpace
                theme: root.theme
                pipStyle: root.pipStyle
            }
        }
    }
}
