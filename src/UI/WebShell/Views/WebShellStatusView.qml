import QtQuick
import QtQuick.Controls
import Wendelbrook.Models

// Covers the web view while the page loads or has failed. Everything it says comes from
// a WebShellStatusContent; the window hides it once the page is ready.
Rectangle {
    id: overlay
    objectName: "webShellStatus"

    // A WebShellStatusContent.
    required property QtObject content
    // A MenubarQmlTheme.
    required property QtObject theme

    color: overlay.theme.background
    focus: true

    // Return presses the failure screen's default button.
    Keys.onReturnPressed: if (overlay.content.showsFailure) overlay.content.retry()
    Keys.onEnterPressed: if (overlay.content.showsFailure) overlay.content.retry()

    // Rebuilt whenever the appearance changes, so every colour is read again.
    Loader {
        id: body
        anchors.fill: parent
        property int version: overlay.content.themeVersion
        onVersionChanged: { active = false; active = true }
        sourceComponent: Item {
            // The spinner group's centre stays at the overlay's centre; the slow block
            // grows the content downwards.
            Column {
                objectName: "loading"
                visible: overlay.content.showsLoading
                width: Math.min(420, parent.width)
                anchors.horizontalCenter: parent.horizontalCenter
                y: parent.height / 2 - spinnerGroup.height / 2
                spacing: 12

                Column {
                    id: spinnerGroup
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 12
                    BusyIndicator {
                        objectName: "spinner"
                        anchors.horizontalCenter: parent.horizontalCenter
                        running: overlay.content.showsLoading
                    }
                    Label {
                        objectName: "caption"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: overlay.content.loadingCaption
                        font: overlay.theme.uiFont(13, 400)
                        color: overlay.theme.textPrimary
                    }
                }

                Column {
                    objectName: "slow"
                    visible: overlay.content.showsSlow
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 12
                    Label {
                        objectName: "slowText"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: overlay.content.slowText
                        font: overlay.theme.uiFont(13, 400)
                        color: overlay.theme.textSecondaryStrong
                    }
                    Label {
                        objectName: "slowRetry"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: overlay.content.retryText
                        font: overlay.theme.uiFont(13, 400)
                        color: overlay.theme.accentText
                        SpokenRole.role: Accessible.Link
                        Accessible.name: text
                        Accessible.onPressAction: overlay.content.retry()
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: overlay.content.retry()
                        }
                    }
                }
            }

            Column {
                objectName: "failure"
                visible: overlay.content.showsFailure
                width: Math.min(420, parent.width)
                anchors.centerIn: parent
                spacing: 12

                Label {
                    objectName: "failureTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: overlay.content.failureTitle
                    font: overlay.theme.displayFont(20, 400)
                    color: overlay.theme.textPrimary
                    SpokenRole.role: Accessible.Heading
                    Accessible.name: text
                }
                Label {
                    objectName: "failureBody"
                    width: Math.min(400, parent.width)
                    anchors.horizontalCenter: parent.horizontalCenter
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: overlay.content.failureBody
                    font: overlay.theme.uiFont(13, 400)
                    color: overlay.theme.textSecondaryStrong
                }
                Row {
                    objectName: "buttons"
                    anchors.horizontalCenter: parent.horizontalCenter
                    topPadding: 4
                    spacing: 12
                    Button {
                        objectName: "signOutButton"
                        visible: overlay.content.showsSignOut
                        text: overlay.content.signOutText
                        Accessible.name: text
                        font: overlay.theme.uiFont(13, 400)
                        padding: 10
                        palette.button: overlay.theme.cardBackground
                        palette.buttonText: overlay.theme.textPrimary
                        palette.mid: overlay.theme.border
                        onClicked: overlay.content.signOut()
                    }
                    Button {
                        objectName: "retryButton"
                        text: overlay.content.retryText
                        Accessible.name: text
                        font: overlay.theme.uiFont(13, 400)
                        highlighted: true
                        padding: 10
                        palette.button: overlay.theme.accentFill
                        palette.buttonText: "white"
                        onClicked: overlay.content.retry()
                    }
                }
            }
        }
    }
}
