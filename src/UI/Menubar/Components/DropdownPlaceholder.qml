pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// Stands in for the dropdown's root view until that arrives: the application's name and
// the sign-in card, so signing in works from the tray.
Rectangle {
    id: root
    objectName: "dropdownPlaceholder"

    // A SignInCardPresenter.
    required property QtObject signInPresenter
    // A MenubarQmlTheme.
    required property QtObject theme

    implicitWidth: 300
    implicitHeight: column.implicitHeight + 40
    radius: 14
    color: root.theme.background

    Column {
        id: column
        x: 20
        y: 20
        width: parent.width - 40
        spacing: 12

        Label {
            objectName: "appName"
            text: Qt.application.displayName || Qt.application.name
            font: root.theme.uiFont(13, 600)
            color: root.theme.textPrimary
        }
        SignInCard {
            width: parent.width
            presenter: root.signInPresenter
            theme: root.theme
        }
    }
}
