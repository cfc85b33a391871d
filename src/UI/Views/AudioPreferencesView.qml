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
        title: content.soundsSectionTitle
        PreferencesSwitch {
            objectName: "completionSound"
            Layout.fillWidth: true
            theme: root.theme
            text: content.completionSoundTitle
            SwitchSetting.value: content.playCompletionSound
            SwitchSetting.onRequested: on => content.setPlayCompletionSound(on)
        }
        PreferencesSwitch {
            objectName: "tickSound"
            Layout.fillWidth: true
            theme: root.theme
            text: content.tickSoundTitle
            SwitchSetting.value: content.playTickSound
            SwitchSetting.onRequested: on => content.setPlayTickSound(on)
        }
    }

    PreferencesSection {
        theme: root.theme
        title: content.volumeSectionTitle
        RowLayout {
            Layout.fillWidth: true
            Layout.minimumHeight: 40
            spacing: 12
            PreferencesLabel {
                theme: root.theme
                text: content.volumeTitle
                Accessible.ignored: true
            }
            PreferencesSlider {
                objectName: "volumeSlider"
                Layout.fillWidth: true
                theme: root.theme
                from: 0
                to: 1
                SliderSetting.value: content.volume
                SliderSetting.onRequested: value => content.setVolume(value)
                Accessible.name: content.volumeTitle
                Accessible.description: content.volumeSpoken
            }
            PreferencesLabel {
                objectName: "volumeLabel"
                Layout.preferredWidth: 50
                theme: root.theme
                horizontalAlignment: Text.AlignRight
                text: content.volumeLabel
                Accessible.ignored: true
            }
        }
    }

    PreferencesSection {
        theme: root.theme
        title: content.deviceSectionTitle
        RowLayout {
            objectName: "deviceRow"
            Layout.fillWidth: true
            Layout.minimumHeight: 40
            Accessible.role: Accessible.StaticText
            Accessible.name: content.deviceSpoken
            PreferencesLabel {
                theme: root.theme
                text: content.deviceTitle
            }
            Item { Layout.fillWidth: true }
            PreferencesLabel {
                objectName: "deviceName"
                theme: root.theme
                text: content.deviceName
                color: root.theme.settingsSecondaryText
            }
        }
    }
    Item { Layout.fillHeight: true }
}
