import QtQuick

// A small round symbol button laid over video. (Placeholder.)
Item {
    id: root
    property string symbol
    property string label
    property QtObject theme
    property QtObject pipStyle
    signal activated()
    implicitWidth: 22
    implicitHeight: 22
    MouseArea { anchors.fill: parent; onClicked: root.activated() }
}
