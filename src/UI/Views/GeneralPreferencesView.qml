import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendelbrook.Models

// The General tab: "Launch at login".
ColumnLayout {
    id: root
    objectName: "generalPreferences"

    required property QtObject preferences
    required property QtObject theme

    spacing: 16

    GeneralPreferencesContent {
        id: content
        preferences: root.preferences
    }

    PreferencesSection {
        theme: root.theme
        title: content.sectionTitle
        Switch {
            objectName: "launchAtLogin"
            Layout.fillWidth: true
            Layout.minimumHeight: 40
            text: content.launchAtLoginTitle
            checked: content.launchAtLogin
            onToggled: content.setLaunchAtLogin(checked)
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: content.launchAtLoginHelp
            Accessible.name: text
            Accessible.description: content.launchAtLoginHelp
        }
    }
    Item { Layout.fillHeight: true }
}
