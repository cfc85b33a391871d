import QtQuick
import QtQuick.Controls
import Wendelbrook.Models

// A bordered button of the preferences: a white rounded face with a thin edge, an
// optional symbol before the title; tinted, the title and symbol take the window's tint.
Button {
    id: control

    // A MenubarQmlTheme.
    required property QtObject theme
    // One of our symbols (SymbolIcon) before the title; none when empty.
    property string symbol: ""
    property bool tinted: false

    readonly property color foreground: !enabled ? Qt.rgba(theme.settingsSecondaryText.r, theme.settingsSecondaryText.g,
                                                           theme.settingsSecondaryText.b, 0.75)
                                        : tinted ? theme.accentFill : theme.settingsPrimaryText

    implicitWidth: face.implicitWidth + leftPadding + rightPadding
    implicitHeight: Math.max(26, face.implicitHeight + topPadding + bottomPadding)
    leftPadding: 12
    rightPadding: 12
    topPadding: 4
    bottomPadding: 4
    focusPolicy: Qt.StrongFocus
    Accessible.name: text

    contentItem: Item {
        implicitWidth: face.implicitWidth
        implicitHeight: face.implicitHeight
        Row {
            id: face
            anchors.centerIn: parent
            spacing: 6
            SymbolIcon {
                objectName: "buttonSymbol"
                anchors.verticalCenter: parent.verticalCenter
                visible: control.symbol.length > 0
                name: control.symbol
                width: 14
                height: 14
                color: control.foreground
            }
            Text {
                objectName: "buttonTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                font: control.theme.uiFont(13, 400)
                color: control.foreground
            }
        }
    }

    background: Rectangle {
        objectName: "buttonFace"
        radius: 6
        color: control.down ? control.theme.settingsBackground : control.theme.raised
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? control.theme.accentFill : control.theme.settingsControlBorder
    }
}
