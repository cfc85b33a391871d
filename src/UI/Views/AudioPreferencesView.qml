import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendelbrook.Models

// The Audio tab: the two sounds, the volume and the output device.
ColumnLayout {
    id: root
    objectName: "audioPreferences"

    required property QtObject preferences
    required property QtObject theme

    spacing: 16

    AudioPreferencesContent {
        id: content
        preferences: root.preferences
    }

    PreferencesSection {
        theme: root.theme
        title: "Sound Effects"
        Switch {
            objectName: "completionSound"
            Layout.fillWidth: true
            Layout.minimumHeight: 40
            text: "Play completion sound"
            checked: content.playCompletionSound
            onToggled: content.setPlayCompletionSound(checked)
            Accessible.name: text
        }
        Switch {
            objectName: "tickSound"
            Layout.fillWidth: true
            Layout.minimumHeight: 40
            text: "Play tick sound"
            checked: content.playTickSound
            onToggled: content.setPlayTickSound(checked)
            Accessible.name: text
        }
    }

    PreferencesSection {
        theme: root.theme
        title: "Volume"
        RowLayout {
            Layout.fillWidth: true
            Layout.minimumHeight: 40
            Text {
                text: "Volume"
                color: root.theme.settingsPrimaryText
                font: Qt.font({ family: root.theme.uiFont(13, 400).family, pixelSize: 13 })
                Accessible.ignored: true
            }
            Slider {
                objectName: "volumeSlider"
                Layout.fillWidth: true
                from: 0
                to: 1
                value: content.volume
                onMoved: content.setVolume(value)
                Accessible.name: "Volume"
                Accessible.description: content.volumeSpoken
            }
            Text {
                objectName: "volumeLabel"
                Layout.preferredWidth: 50
                horizontalAlignment: Text.AlignRight
                text: content.volumeLabel
                color: root.theme.settingsPrimaryText
                font: Qt.font({ family: root.theme.uiFont(13, 400).family, pixelSize: 13 })
                Accessible.ignored: true
            }
        }
    }

    PreferencesSection {
        theme: root.theme
        title: "Audio Device"
        RowLayout {
            objectName: "deviceRow"
            Layout.fillWidth: true
            Layout.minimumHeight: 40
            Accessible.role: Accessible.StaticText
            Accessible.name: content.deviceSpoken
            Text {
                text: "Output device"
                color: root.theme.settingsPrimaryText
                font: Qt.font({ family: root.theme.uiFont(13, 400).family, pixelSize: 13 })
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "deviceName"
                text: content.deviceName
                color: root.theme.settingsSecondaryText
                font: Qt.font({ family: root.theme.uiFont(13, 400).family, pixelSize: 13 })
            }
        }
    }
    Item { Layout.fillHeight: true }
}
