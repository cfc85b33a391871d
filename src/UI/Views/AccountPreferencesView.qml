import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendelbrook.Models

// The Account tab: the account row and, while signed in, the presence section.
ColumnLayout {
    id: root
    objectName: "accountPreferences"

    required property QtObject theme
    // An OAuthManager and a PresencePrivacyModel; null: the application's.
    property QtObject account: null
    property QtObject privacy: null

    spacing: 16

    AccountPreferencesContent {
        id: content
        account: root.account
        privacy: root.privacy
    }
    Component.onCompleted: content.loadToken()

    PreferencesSection {
        theme: root.theme
        title: "Account"
        RowLayout {
            Layout.fillWidth: true
            Layout.minimumHeight: 40
            Rectangle {
                visible: content.rowKind !== "signingOut"
                width: 14
                height: 14
                radius: 7
                color: content.rowKind === "signedIn" ? "#34c759" : "transparent"
                border.width: content.rowKind === "signedIn" ? 0 : 1.5
                border.color: root.theme.settingsSecondaryText
                Accessible.ignored: true
            }
            Text {
                objectName: "accountStatus"
                text: content.statusText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: root.theme.settingsSecondaryText
                font: Qt.font({ family: root.theme.uiFont(13, 400).family, pixelSize: 13 })
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "accountButton"
                visible: content.buttonTitle !== ""
                text: content.buttonTitle
                onClicked: content.pressAccountButton()
                Accessible.name: text
            }
        }
        Text {
            Layout.fillWidth: true
            Layout.bottomMargin: 6
            text: content.accountCaption
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            wrapMode: Text.WordWrap
            color: root.theme.settingsSecondaryText
            font.pixelSize: 11
        }
    }

    PreferencesSection {
        objectName: "presenceSection"
        visible: content.presenceShown
        theme: root.theme
        title: "Presence"
        Switch {
            objectName: "appearOffline"
            Layout.fillWidth: true
            Layout.minimumHeight: 40
            text: content.appearOfflineTitle
            enabled: content.appearOfflineEnabled
            checked: content.appearOffline
            onToggled: content.setAppearOffline(checked)
            Accessible.name: text
        }
        Text {
            objectName: "presenceCaption"
            Layout.fillWidth: true
            text: content.presenceCaption
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            wrapMode: Text.WordWrap
            color: root.theme.settingsSecondaryText
            font.pixelSize: 11
        }
        Text {
            objectName: "presenceError"
            Layout.fillWidth: true
            Layout.topMargin: 4
            visible: content.errorText !== ""
            text: content.errorText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            wrapMode: Text.WordWrap
            color: root.theme.settingsDestructiveText
            font.pixelSize: 11
        }
        Button {
            id: safety
            objectName: "howHidingWorks"
            flat: true
            text: content.safetyTitle
            onClicked: content.openSafetyPage()
            Accessible.role: Accessible.Link
            Accessible.name: text
            leftPadding: 0
            contentItem: Text {
                text: safety.text
                color: root.theme.accentFill
                font.pixelSize: 12
                font.underline: safety.hovered || safety.activeFocus
            }
            background: Item {}
        }
    }
    Item { Layout.fillHeight: true }
}
