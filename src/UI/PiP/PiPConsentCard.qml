import QtQuick
import Wendelbrook.Models

// Asks whether the user's video may go to a member in a public space, or says it is
// paused for them. Its buttons are "pipConsentSend" and "pipConsentNotNow"; "Not now"
// is only offered while the question is open.
Item {
    id: root
    property string message
    property bool offersNotNow
    property QtObject theme
    property QtObject pipStyle
    signal sendRequested()
    signal holdRequested()
    implicitWidth: 160
    implicitHeight: column.implicitHeight + 16

    PiPComponentTexts { id: texts }

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: root.pipStyle ? root.pipStyle.cardFill : "transparent"
    }
    Column {
        id: column
        x: 8
        y: 8
        width: root.width - 16
        spacing: 6
        Text {
            objectName: "pipConsentMessage"
            width: column.width
            text: root.message
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: root.pipStyle ? root.pipStyle.cardText : "black"
            font: root.theme ? root.theme.uiFont(11, 500) : Qt.font({ pixelSize: 11, weight: 500 })
        }
        Row {
            spacing: 6
            PiPCardButton {
                objectName: "pipConsentSend"
                text: texts.sendVideo
                isPrimary: true
                theme: root.theme
                pipStyle: root.pipStyle
                onActivated: root.sendRequested()
            }
            PiPCardButton {
                objectName: "pipConsentNotNow"
                visible: root.offersNotNow
                text: texts.notNow
                theme: root.theme
                pipStyle: root.pipStyle
                onActivated: root.holdRequested()
            }
        }
    }
}
