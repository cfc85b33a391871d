import QtQuick
import QtQuick.Controls

// A switch row of the preferences: its title at the leading edge, the switch at the
// trailing edge in the window's tint when on. The whole row takes the click.
Switch {
    id: control

    // A MenubarQmlTheme.
    required property QtObject theme

    implicitWidth: label.implicitWidth + spacing + track.width
    implicitHeight: 40
    padding: 0
    spacing: 12
    focusPolicy: Qt.StrongFocus
    Accessible.name: text

    contentItem: Text {
        id: label
        rightPadding: track.width + control.spacing
        text: control.text
        font: control.theme.uiFont(13, 400)
        color: control.theme.settingsPrimaryText
        opacity: control.enabled ? 1 : 0.45
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    indicator: Rectangle {
        id: track
        objectName: "switchTrack"
        x: control.width - width
        y: (control.height - height) / 2
        width: 32
        height: 18
        radius: height / 2
        color: control.checked ? control.theme.accentFill : control.theme.settingsSwitchOff
        opacity: control.enabled ? 1 : 0.45

        Rectangle {
            objectName: "switchKnob"
            x: control.checked ? parent.width - width - 2 : 2
            y: 2
            width: 14
            height: 14
            radius: 7
            color: control.theme.raised
        }
        // Where the keyboard is.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: height / 2
            color: "transparent"
            border.width: 2
            border.color: control.theme.accentOutline
            visible: control.visualFocus
        }
    }
}
