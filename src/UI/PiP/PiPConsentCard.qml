import QtQuick

// Asks whether the user's video may go to a member in a public space, or says it is
// paused for them. Its buttons are "pipConsentSend" and "pipConsentNotNow". (Placeholder.)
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
    Column {
        id: column
        x: 8; y: 8
        spacing: 6
        Text { text: root.message; width: 144; wrapMode: Text.Wrap; font.pixelSize: 11 }
        Row {
            spacing: 6
            PiPCardButton { objectName: "pipConsentSend"; text: "Send my video"; isPrimary: true; onActivated: root.sendRequested() }
            PiPCardButton { objectName: "pipConsentNotNow"; visible: root.offersNotNow; text: "Not now"; onActivated: root.holdRequested() }
        }
    }
}
