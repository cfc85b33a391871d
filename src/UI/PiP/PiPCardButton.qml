import QtQuick
import QtQuick.Templates as T

// A button of the consent card: the brand fill with white words when primary, else a faint
// fill with the card's words; dimmed while pressed.
Item {
    id: root
    property string text
    property bool isPrimary
    property QtObject theme
    property QtObject pipStyle
    signal activated()
    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 8
    opacity: button.pressed ? 0.8 : 1

    T.AbstractButton {
        id: button
        anchors.fill: parent
        focusPolicy: Qt.NoFocus
        text: root.text
        Accessible.role: Accessible.Button
        Accessible.name: root.text
        onClicked: root.activated()
        background: Rectangle {
            radius: 6
            color: root.isPrimary ? (root.theme ? root.theme.brandTeal700 : "transparent")
                                  : (root.pipStyle ? root.pipStyle.plainButtonFill : "transparent")
        }
        contentItem: Item {}
    }
    Text {
        id: label
        x: 8
        y: 4
        text: root.text
        textFormat: Text.PlainText
        maximumLineCount: 1
        color: root.isPrimary ? "white" : (root.pipStyle ? root.pipStyle.cardText : "black")
        font: root.theme ? root.theme.uiFont(11, 600) : Qt.font({ pixelSize: 11, weight: 600 })
        Accessible.ignored: true
    }
}
