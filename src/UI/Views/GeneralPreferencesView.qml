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
        PreferencesSwitch {
            id: launch
            objectName: "launchAtLogin"
            Layout.fillWidth: true
            theme: root.theme
            text: content.launchAtLoginTitle
            SwitchSetting.value: content.launchAtLogin
            SwitchSetting.onRequested: on => content.setLaunchAtLogin(on)
            Accessible.description: content.launchAtLoginHelp

            ToolTip {
                id: help
                objectName: "launchAtLoginHelp"
                visible: launch.hovered
                delay: 600
                text: content.launchAtLoginHelp
                contentItem: Text {
                    text: help.text
                    font: root.theme.uiFont(12, 400)
                    color: root.theme.settingsPrimaryText
                }
                background: Rectangle {
                    radius: 6
                    color: root.theme.raised
                    border.width: 1
                    border.color: root.theme.settingsControlBorder
                }
            }
        }
    }
    Item { Layout.fillHeight: true }
}
