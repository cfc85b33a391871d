import QtQuick
import QtQuick.Controls

// A slider of the preferences: a thin groove filled in the window's tint up to a round
// white handle.
Slider {
    id: control

    // A MenubarQmlTheme.
    required property QtObject theme

    implicitWidth: 200
    implicitHeight: 24
    padding: 0
    focusPolicy: Qt.StrongFocus

    background: Item {
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        width: control.availableWidth
        height: 4

        Rectangle {
            anchors.fill: parent
            radius: 2
            color: control.theme.settingsSwitchOff
        }
        Rectangle {
            objectName: "sliderFill"
            width: control.handle.x - control.leftPadding + control.handle.width / 2
            height: parent.height
            radius: 2
            color: control.theme.accentFill
        }
    }

    handle: Rectangle {
        objectName: "sliderHandle"
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + (control.availableHeight - height) / 2
        width: 16
        height: 16
        radius: 8
        color: control.pressed ? control.theme.settingsBackground : control.theme.raised
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? control.theme.accentFill : control.theme.settingsControlBorder
    }
}
