import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendelbrook.Models

// The Timer tab: session length, how the tray item shows a session, how a session ends.
ColumnLayout {
    id: root
    objectName: "timerPreferences"

    required property QtObject preferences
    required property QtObject theme

    spacing: 16

    TimerPreferencesContent {
        id: content
        preferences: root.preferences
    }

    PreferencesSection {
        theme: root.theme
        title: content.durationSectionTitle
        RowLayout {
            Layout.fillWidth: true
            Layout.minimumHeight: 40
            spacing: 12
            PreferencesLabel {
                theme: root.theme
                text: content.durationTitle
                Accessible.ignored: true
            }
            PreferencesSlider {
                objectName: "durationSlider"
                Layout.fillWidth: true
                theme: root.theme
                from: 5
                to: 60
                stepSize: 5
                snapMode: Slider.SnapAlways
                SliderSetting.value: content.minutes
                SliderSetting.onRequested: value => content.setMinutes(value)
                Accessible.name: content.durationTitle
                Accessible.description: content.durationSpoken
            }
            PreferencesLabel {
                objectName: "durationLabel"
                Layout.preferredWidth: 50
                theme: root.theme
                horizontalAlignment: Text.AlignRight
                text: content.durationLabel
                Accessible.ignored: true
            }
        }
    }

    PreferencesSection {
        theme: root.theme
        title: content.trayStyleSectionTitle
        RowLayout {
            Layout.fillWidth: true
            Layout.minimumHeight: 40
            PreferencesLabel {
                theme: root.theme
                text: content.trayStyleTitle
            }
            Item { Layout.fillWidth: true }
            PreferencesSegmented {
                objectName: "trayStyle"
                theme: root.theme
                title: content.trayStyleTitle
                names: content.trayStyleNames
                currentIndex: content.trayStyleIndex
                onActivated: index => content.setTrayStyleIndex(index)
            }
        }
    }

    PreferencesSection {
        theme: root.theme
        title: content.endOfPomoSectionTitle
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            RowLayout {
                Layout.fillWidth: true
                Layout.minimumHeight: 40
                PreferencesLabel {
                    theme: root.theme
                    text: content.endOfPomoStyleTitle
                }
                Item { Layout.fillWidth: true }
                PreferencesSegmented {
                    objectName: "endOfPomoStyle"
                    theme: root.theme
                    title: content.endOfPomoStyleTitle
                    names: content.endOfPomoStyleNames
                    currentIndex: content.endOfPomoStyleIndex
                    onActivated: index => content.setEndOfPomoStyleIndex(index)
                }
            }
            PreferencesCaption {
                Layout.bottomMargin: 6
                theme: root.theme
                text: content.endOfPomoCaption
            }
        }
    }
    Item { Layout.fillHeight: true }
}
