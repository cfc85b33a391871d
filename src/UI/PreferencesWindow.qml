import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendelbrook.Models

// The preferences window's root: five tabs over one settings store, always light. The tab
// bar keeps its own selection and starts on General.
Rectangle {
    id: root
    objectName: "preferencesWindow"

    required property QtObject preferences
    required property QtObject theme
    // The tabs' titles, in order (PreferencesWindow::tabTitles).
    required property var tabTitles
    // An OAuthManager and a PresencePrivacyModel; null: the application's.
    property QtObject account: null
    property QtObject privacy: null

    implicitWidth: 450 + 24
    implicitHeight: 580 + 24
    color: theme.settingsBackground

    ColumnLayout {
        x: 12
        y: 12
        width: 450
        height: 580
        spacing: 12

        TabBar {
            id: tabs
            objectName: "preferencesTabs"
            Layout.alignment: Qt.AlignHCenter
            focus: true
            spacing: 4
            background: Item {}
            Repeater {
                model: root.tabTitles
                TabButton {
                    id: tab
                    required property string modelData
                    objectName: "tab." + modelData
                    text: modelData
                    width: implicitWidth
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: 5
                    bottomPadding: 5
                    font: root.theme.uiFont(13, 400)
                    Accessible.name: modelData
                    contentItem: Text {
                        text: tab.text
                        font: tab.font
                        color: tab.checked ? root.theme.accentFill : root.theme.settingsPrimaryText
                        horizontalAlignment: Text.AlignHCenter
                    }
                    background: Rectangle {
                        radius: 6
                        color: tab.checked ? root.theme.settingsCardBorder : "transparent"
                        border.width: tab.activeFocus ? 2 : 0
                        border.color: root.theme.accentFill
                    }
                }
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex
            GeneralPreferencesView { preferences: root.preferences; theme: root.theme }
            AccountPreferencesView { theme: root.theme; account: root.account; privacy: root.privacy }
            TimerPreferencesView { preferences: root.preferences; theme: root.theme }
            AudioPreferencesView { preferences: root.preferences; theme: root.theme }
            UpdatesPreferencesView { preferences: root.preferences; theme: root.theme }
        }
    }
}
