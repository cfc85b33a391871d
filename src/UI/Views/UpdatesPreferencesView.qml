import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendelbrook.Models

// The Updates tab: what this build is, its channel, the check and the way to support.
ColumnLayout {
    id: root
    objectName: "updatesPreferences"

    required property QtObject preferences
    required property QtObject theme
    // The content, for the window to hand the updater to.
    readonly property alias content: content

    spacing: 16

    UpdatesPreferencesContent {
        id: content
        objectName: "updatesContent"
        preferences: root.preferences
    }

    component AboutRow: RowLayout {
        id: aboutRow
        property string label
        property string value
        Layout.fillWidth: true
        Layout.minimumHeight: 26
        spacing: 8
        Accessible.role: Accessible.StaticText
        Accessible.name: label + " " + value
        PreferencesLabel {
            Layout.preferredWidth: 120
            horizontalAlignment: Text.AlignRight
            theme: root.theme
            text: aboutRow.label
            color: root.theme.settingsSecondaryText
            Accessible.ignored: true
        }
        // Digits of one width: a version reads like a version.
        TabularText {
            objectName: "about." + aboutRow.label
            Layout.fillWidth: true
            theme: root.theme
            text: aboutRow.value
            font: root.theme.uiFont(13, 400)
            color: root.theme.settingsPrimaryText
            Accessible.ignored: true
        }
    }

    PreferencesSection {
        theme: root.theme
        title: content.aboutSectionTitle
        AboutRow { label: content.applicationTitle; value: content.applicationName }
        AboutRow { label: content.developerTitle; value: content.developerName }
        AboutRow { label: content.versionTitle; value: content.versionText }
    }

    PreferencesSection {
        theme: root.theme
        title: content.updatesSectionTitle
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 6
            spacing: 6
            RowLayout {
                Layout.fillWidth: true
                PreferencesLabel {
                    theme: root.theme
                    text: content.channelTitle
                }
                Item { Layout.fillWidth: true }
                PreferencesSegmented {
                    objectName: "channel"
                    theme: root.theme
                    title: content.channelTitle
                    names: content.channelNames
                    currentIndex: content.channelIndex
                    onActivated: index => content.setChannelIndex(index)
                }
            }
            PreferencesCaption {
                theme: root.theme
                text: content.channelCaption
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 10
            Layout.bottomMargin: 6
            spacing: 6
            PreferencesButton {
                objectName: "checkForUpdates"
                theme: root.theme
                symbol: "arrow.clockwise"
                tinted: content.canCheckForUpdates
                text: content.checkTitle
                enabled: content.canCheckForUpdates
                onClicked: content.checkForUpdates()
            }
            PreferencesCaption {
                objectName: "updatesOff"
                theme: root.theme
                visible: content.updatesOffShown
                text: content.updatesOffText
            }
        }
    }

    PreferencesSection {
        theme: root.theme
        title: content.supportSectionTitle
        PreferencesButton {
            objectName: "contactSupport"
            Layout.topMargin: 6
            theme: root.theme
            symbol: "envelope"
            text: content.supportTitle
            onClicked: content.contactSupport()
        }
        PreferencesCaption {
            objectName: "supportCaption"
            Layout.topMargin: 6
            Layout.bottomMargin: 6
            theme: root.theme
            text: content.supportCaption
        }
    }
    Item { Layout.fillHeight: true }
}
