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
        property bool monospaced: false
        Layout.fillWidth: true
        Layout.minimumHeight: 26
        Accessible.role: Accessible.StaticText
        Accessible.name: label + " " + value
        Text {
            Layout.preferredWidth: 120
            horizontalAlignment: Text.AlignRight
            text: aboutRow.label
            color: root.theme.settingsSecondaryText
            font: Qt.font({ family: root.theme.uiFont(13, 400).family, pixelSize: 13 })
            Accessible.ignored: true
        }
        Text {
            objectName: "about." + aboutRow.label
            Layout.fillWidth: true
            text: aboutRow.value
            color: root.theme.settingsPrimaryText
            font.family: aboutRow.monospaced ? root.theme.monoFont(13, 400).family : root.theme.uiFont(13, 400).family
            font.pixelSize: 13
            Accessible.ignored: true
        }
    }

    PreferencesSection {
        theme: root.theme
        title: "About"
        AboutRow { label: "Application:"; value: content.applicationName }
        AboutRow { label: "Developer:"; value: content.developerName }
        AboutRow { label: "Version:"; value: content.versionText; monospaced: true }
    }

    PreferencesSection {
        theme: root.theme
        title: "Updates"
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 6
            spacing: 6
            RowLayout {
                Layout.fillWidth: true
                Text {
                    text: "Channel"
                    color: root.theme.settingsPrimaryText
                    font: Qt.font({ family: root.theme.uiFont(13, 400).family, pixelSize: 13 })
                }
                Item { Layout.fillWidth: true }
                PreferencesSegmented {
                    objectName: "channel"
                    theme: root.theme
                    title: "Channel"
                    names: content.channelNames
                    currentIndex: content.channelIndex
                    onActivated: index => content.setChannelIndex(index)
                }
            }
            Text {
                Layout.fillWidth: true
                text: content.channelCaption
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                wrapMode: Text.WordWrap
                color: root.theme.settingsSecondaryText
                font.pixelSize: 11
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 10
            Layout.bottomMargin: 6
            spacing: 6
            Button {
                id: check
                objectName: "checkForUpdates"
                text: content.checkTitle
                enabled: content.canCheckForUpdates
                onClicked: content.checkForUpdates()
                Accessible.name: text
                contentItem: Text {
                    text: "\u21bb  " + check.text
                    font: Qt.font({ family: root.theme.uiFont(13, 400).family, pixelSize: 13 })
                    color: check.enabled ? root.theme.accentFill
                                         : Qt.rgba(root.theme.settingsSecondaryText.r, root.theme.settingsSecondaryText.g,
                                                   root.theme.settingsSecondaryText.b, 0.75)
                }
            }
            Text {
                objectName: "updatesOff"
                visible: content.updatesOffShown
                text: content.updatesOffText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: root.theme.settingsSecondaryText
                font.pixelSize: 11
            }
        }
    }

    PreferencesSection {
        theme: root.theme
        title: "Support"
        Button {
            id: support
            objectName: "contactSupport"
            Layout.topMargin: 6
            text: "Contact Support"
            onClicked: content.contactSupport()
            Accessible.name: text
            contentItem: Text {
                text: "\u2709  " + support.text
                font: Qt.font({ family: root.theme.uiFont(13, 400).family, pixelSize: 13 })
                color: root.theme.settingsPrimaryText
            }
        }
        Text {
            objectName: "supportCaption"
            Layout.topMargin: 6
            Layout.bottomMargin: 6
            text: content.supportCaption
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            color: root.theme.settingsSecondaryText
            font.pixelSize: 11
        }
    }
    Item { Layout.fillHeight: true }
}
