import QtQuick

// A button of the consent card, primary or plain. (Placeholder.)
Item {
    id: root
    property string text
    property bool isPrimary
    property QtObject theme
    property QtObject pipStyle
    signal activated()
    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 8
    Text { id: label; anchors.centerIn: parent; text: root.text; font.pixelSize: 11 }
    MouseArea { anchors.fill: parent; onClicked: root.activated() }
}
