import QtQuick

// A small text chip laid over video. (Placeholder: its drawing comes with the components.)
Item {
    id: root
    property string text
    property QtObject theme
    property QtObject pipStyle
    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 4
    Text { id: label; anchors.centerIn: parent; text: root.text; color: "white"; font.pixelSize: 10 }
}
