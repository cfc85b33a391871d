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
        objectName: "accountSection"
        theme: root.theme
        title: content.accountSectionTitle
        RowLayout {
            Layout.fillWidth: true
            Layout.minimumHeight: 40
            spacing: 8
            SymbolIcon {
                objectName: "accountMark"
                visible: content.statusSymbol.length > 0
                name: content.statusSymbol
                color: content.statusSymbolPositive ? root.theme.settingsPositive : root.theme.settingsSecondaryText
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                Accessible.ignored: true
            }
            PreferencesLabel {
                objectName: "accountStatus"
                theme: root.theme
                text: content.statusText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: root.theme.settingsSecondaryText
            }
            Item { Layout.fillWidth: true }
            PreferencesButton {
                objectName: "accountButton"
                theme: root.theme
                visible: content.buttonTitle !== ""
                text: content.buttonTitle
                onClicked: content.pressAccountButton()
            }
        }
        PreferencesCaption {
            objectName: "accountCaption"
            Layout.bottomMargin: 6
            theme: root.theme
            text: content.accountCaption
        }
    }

    PreferencesSection {
        objectName: "presenceSection"
        visible: content.presenceShown
        theme: root.theme
        title: content.presenceSectionTitle
        PreferencesSwitch {
            objectName: "appearOffline"
            Layout.fillWidth: true
            theme: root.theme
            text: content.appearOfflineTitle
            enabled: content.appearOfflineEnabled
            SwitchSetting.value: content.appearOffline
            SwitchSetting.onRequested: on => content.setAppearOffline(on)
        }
        PreferencesCaption {
            objectName: "presenceCaption"
            theme: root.theme
            text: content.presenceCaption
        }
        PreferencesCaption {
            objectName: "presenceError"
            Layout.topMargin: 4
            theme: root.theme
            visible: content.errorText !== ""
            text: content.errorText
            color: root.theme.settingsDestructiveText
        }
        Button {
            id: safety
            objectName: "howHidingWorks"
            Layout.topMargin: 2
            Layout.bottomMargin: 4
            text: content.safetyTitle
            onClicked: content.openSafetyPage()
            SpokenRole.role: Accessible.Link
            Accessible.name: text
            padding: 0
            topPadding: 4
            bottomPadding: 4
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            contentItem: Text {
                text: safety.text
                color: root.theme.accentFill
                font: root.theme.uiFont(12, 400)
                opacity: safety.down ? 0.7 : 1
            }
            background: Rectangle {
                color: "transparent"
                radius: 3
                border.width: safety.visualFocus ? 2 : 0
                border.color: root.theme.accentFill
            }
        }
    }
    Item { Layout.fillHeight: true }
}
