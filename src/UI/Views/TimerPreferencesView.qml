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
        title: "Pomodoro Duration"
        RowLayout {
            Layout.fillWidth: true
            Layout.minimumHeight: 40
            Text {
                text: "Duration"
                color: root.theme.settingsPrimaryText
                font: Qt.font({ family: root.theme.uiFont(13, 400).family, pixelSize: 13 })
                Accessible.ignored: true
            }
            Slider {
                id: duration
                objectName: "durationSlider"
                Layout.fillWidth: true
                from: 5
                to: 60
                stepSize: 5
                snapMode: Slider.SnapAlways
                value: content.minutes
                onMoved: content.setMinutes(value)
                Accessible.name: "Duration"
                Accessible.description: content.durationSpoken
            }
            Text {
                objectName: "durationLabel"
                Layout.preferredWidth: 50
                horizontalAlignment: Text.AlignRight
                text: content.durationLabel
                color: root.theme.settingsPrimaryText
                font: Qt.font({ family: root.theme.uiFont(13, 400).family, pixelSize: 13 })
                Accessible.ignored: true
            }
        }
    }

    PreferencesSection {
        theme: root.theme
        title: "Menubar"
        RowLayout {
            Layout.fillWidth: true
            Layout.minimumHeight: 40
            Text {
                text: "Menubar timer"
                color: root.theme.settingsPrimaryText
                font: Qt.font({ family: root.theme.uiFont(13, 400).family, pixelSize: 13 })
            }
            Item { Layout.fillWidth: true }
            PreferencesSegmented {
                objectName: "trayStyle"
                theme: root.theme
                title: "Menubar timer"
                names: content.trayStyleNames
                currentIndex: content.trayStyleIndex
                onActivated: index => content.setTrayStyleIndex(index)
            }
        }
    }

    PreferencesSection {
        theme: root.theme
        title: "Session End"
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            RowLayout {
                Layout.fillWidth: true
                Layout.minimumHeight: 40
                Text {
                    text: "When a session ends"
                    color: root.theme.settingsPrimaryText
                    font: Qt.font({ family: root.theme.uiFont(13, 400).family, pixelSize: 13 })
                }
                Item { Layout.fillWidth: true }
                PreferencesSegmented {
                    objectName: "endOfPomoStyle"
                    theme: root.theme
                    title: "When a session ends"
                    names: content.endOfPomoStyleNames
                    currentIndex: content.endOfPomoStyleIndex
                    onActivated: index => content.setEndOfPomoStyleIndex(index)
                }
            }
            Text {
                Layout.fillWidth: true
                Layout.bottomMargin: 6
                text: content.endOfPomoCaption
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                wrapMode: Text.WordWrap
                color: root.theme.settingsSecondaryText
                font.pixelSize: 11
            }
        }
    }
    Item { Layout.fillHeight: true }
}
