import QtQuick

// One remote member's video tile, 160 x 120, with the name and "Public space" tags.
// (Placeholder.)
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
    Rectangle { anchors.fill: parent; radius: 10; color: root.pipStyle ? root.pipStyle.videoBackground : "black" }
}
