import QtQuick

// A small text chip laid over video. Its words are said by whatever it is laid on, so the
// chip itself stays out of the accessibility tree.
Item {
    id: root
    property string text
    property QtObject theme
    property QtObject pipStyle
    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 4

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.pipStyle ? root.pipStyle.overlayFill : "transparent"
    }
    Text {
        id: label
        x: 7
        y: 2
        width: Math.max(0, root.width - 14)
        text: root.text
        textFormat: Text.PlainText
        maximumLineCount: 1
        elide: Text.ElideRight
        color: "white"
        font: root.theme ? root.theme.uiFont(10, 600) : Qt.font({ pixelSize: 10, weight: 600 })
        Accessible.ignored: true
    }
}
