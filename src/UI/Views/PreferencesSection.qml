import QtQuick
import QtQuick.Layouts

// One group of a preferences tab: its header above a white rounded card holding the rows.
ColumnLayout {
    id: section

    // A MenubarQmlTheme.
    required property QtObject theme
    property string title: ""
    default property alias rows: card.data

    Layout.fillWidth: true
    spacing: 6

    Text {
        Layout.leftMargin: 4
        text: section.title
        color: section.theme.settingsSecondaryText
        font.pixelSize: 11
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: card.implicitHeight + 16
        radius: 8
        color: section.theme.raised
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.06)
        ColumnLayout {
            id: card
            x: 12
            y: 8
            width: parent.width - 24
            spacing: 0
        }
    }
}
