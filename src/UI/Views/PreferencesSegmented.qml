import QtQuick
import QtQuick.Controls

// A segmented picker: one checkable segment per name, the current one filled with the tint.
// Its title is only its accessible name; the row beside it shows the same words.
Row {
    id: picker

    required property QtObject theme
    property string title: ""
    property var names: []
    property int currentIndex: 0
    signal activated(int index)

    spacing: 0
    Accessible.role: Accessible.PageTabList
    Accessible.name: title

    Repeater {
        model: picker.names
        Button {
            id: segment
            required property int index
            required property string modelData
            objectName: picker.objectName + "." + modelData
            text: modelData
            checkable: true
            checked: index === picker.currentIndex
            focusPolicy: Qt.StrongFocus
            onClicked: picker.activated(index)
            Accessible.name: modelData
            font.pixelSize: 12
            leftPadding: 12
            rightPadding: 12
            topPadding: 4
            bottomPadding: 4
            contentItem: Text {
                text: segment.text
                font: segment.font
                color: segment.checked ? picker.theme.raised : picker.theme.settingsPrimaryText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 5
                color: segment.checked ? picker.theme.accentFill : picker.theme.settingsBackground
                border.width: segment.activeFocus ? 2 : 1
                border.color: segment.activeFocus ? picker.theme.accentFill : Qt.rgba(0, 0, 0, 0.12)
            }
        }
    }
}
