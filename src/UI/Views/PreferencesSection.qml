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
        objectName: "sectionHeader"
        Layout.leftMargin: 4
        text: section.title
        color: section.theme.settingsSecondaryText
        font: section.theme.uiFont(11, 600)
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Rectangle {
        objectName: "sectionCard"
        Layout.fillWidth: true
        // The card is as tall as its rows once they are laid out at its width: a layout
        // inside takes the width, and the card asks the section for the height it reports.
        Layout.preferredHeight: card.implicitHeight + 2 * card.y
        radius: 8
        color: section.theme.raised
        border.width: 1
        border.color: section.theme.settingsCardBorder
        ColumnLayout {
            id: card
            x: 12
            y: 8
            width: parent.width - 2 * x
            spacing: 0
        }
    }
}
