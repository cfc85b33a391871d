import QtQuick
import QtQuick.Layouts

// One group of a preferences tab: its header above a white rounded card holding the rows.
// Header and card are placed by bindings, not by a layout of their own: Qt 6.4's layouts
// keep the sizes they measured at their last polish, and a tab that is not shown is not
// polished, so a card that changed size behind another tab kept its old height and ran
// into the next section.
Item {
    id: section

    // A MenubarQmlTheme.
    required property QtObject theme
    property string title: ""
    default property alias rows: card.data

    Layout.fillWidth: true
    implicitWidth: card.implicitWidth + 2 * card.x
    implicitHeight: frame.y + frame.height

    Text {
        id: header
        objectName: "sectionHeader"
        x: 4
        text: section.title
        color: section.theme.settingsSecondaryText
        font: section.theme.uiFont(11, 600)
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Rectangle {
        id: frame
        objectName: "sectionCard"
        y: header.implicitHeight + 6
        width: section.width
        height: card.implicitHeight + 2 * card.y
        radius: 8
        color: section.theme.raised
        border.width: 1
        border.color: section.theme.settingsCardBorder
        ColumnLayout {
            id: card
            x: 12
            y: 8
            width: frame.width - 2 * x
            height: implicitHeight
            spacing: 0
        }
    }
}
