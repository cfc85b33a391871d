import QtQuick
import QtQuick.Controls
import Wendelbrook.Models

// A segmented picker: one rounded frame holding a segment per name, the current one
// filled with the tint. Its title is only its accessible name; the row beside it shows the
// same words.
Rectangle {
    id: picker

    required property QtObject theme
    property string title: ""
    property var names: []
    property int currentIndex: 0
    signal activated(int index)

    implicitWidth: segments.implicitWidth + 2 * 2
    implicitHeight: segments.implicitHeight + 2 * 2
    radius: 6
    color: theme.raised
    border.width: 1
    border.color: theme.settingsControlBorder
    Accessible.role: Accessible.PageTabList
    Accessible.name: title

    Row {
        id: segments
        x: 2
        y: 2
        spacing: 0

        Repeater {
            model: picker.names
            Button {
                id: segment
                required property int index
                required property string modelData
                objectName: picker.objectName + "." + modelData
                text: modelData
                checkable: true
                focusPolicy: Qt.StrongFocus
                // Checked is the current one; a toggle of any segment, the current one
                // too, chooses it.
                SwitchSetting.value: index === picker.currentIndex
                SwitchSetting.onRequested: picker.activated(index)
                Accessible.name: modelData
                implicitWidth: label.implicitWidth + leftPadding + rightPadding
                implicitHeight: label.implicitHeight + topPadding + bottomPadding
                leftPadding: 12
                rightPadding: 12
                topPadding: 3
                bottomPadding: 3
                contentItem: Text {
                    id: label
                    text: segment.text
                    font: picker.theme.uiFont(12, 400)
                    color: segment.checked ? picker.theme.raised : picker.theme.settingsPrimaryText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: 4
                    color: segment.checked ? picker.theme.accentFill
                                           : segment.down ? picker.theme.settingsBackground : "transparent"
                    border.width: segment.visualFocus ? 2 : 0
                    border.color: segment.checked ? picker.theme.accentOutline : picker.theme.accentFill
                }
            }
        }
    }
}
