pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts

// The card at the top of the idle screen announcing a waiting update; the whole card is
// the button.
PanelAbstractButton {
    id: row
    objectName: "updateAvailableRow"

    // A MenubarQmlTheme.
    required property QtObject theme
    // The spoken hint.
    required property string hint

    implicitWidth: 260
    leftPadding: 10
    rightPadding: 10
    topPadding: 7
    bottomPadding: 7
    Accessible.role: Accessible.Button
    Accessible.name: row.text
    Accessible.description: row.hint

    background: Rectangle {
        radius: 8
        color: row.theme.cardBackground
        border.width: row.visualFocus ? 1 : 0
        border.color: row.theme.accentOutline
    }

    contentItem: RowLayout {
        id: content
        T.Label {
            objectName: "updateText"
            Layout.fillWidth: true
            text: row.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: row.theme.uiFont(11, 600)
            color: row.theme.accentText
        }
        // A down arrow in a circle.
        Canvas {
            id: symbol
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 13
            implicitHeight: 13
            Accessible.ignored: true
            readonly property color colour: row.theme.accentText
            onColourChanged: requestPaint()
            onPaint: {
                const context = getContext("2d")
                context.reset()
                context.strokeStyle = symbol.colour
                context.lineWidth = 1.2
                context.lineCap = "round"
                context.lineJoin = "round"
                context.beginPath()
                context.arc(6.5, 6.5, 5.9, 0, 2 * Math.PI)
                context.stroke()
                context.beginPath()
                context.moveTo(6.5, 3.5)
                context.lineTo(6.5, 9.3)
                context.moveTo(4.2, 7.1)
                context.lineTo(6.5, 9.4)
                context.lineTo(8.8, 7.1)
                context.stroke()
            }
        }
    }
}
