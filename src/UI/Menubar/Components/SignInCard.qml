pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts

// The dropdown's sign-in card: progress while a login request is made, the code with its
// copy and cancel buttons while the browser is waited for, a confirmation, or a failure
// with "Try again". Every text comes from the presenter.
Rectangle {
    id: card
    objectName: "signInCard"

    // A SignInCardPresenter.
    required property QtObject presenter
    // A MenubarQmlTheme.
    required property QtObject theme

    visible: card.presenter.shown
    implicitWidth: 300
    implicitHeight: visible ? body.implicitHeight + 20 : 0
    radius: 8
    clip: true
    color: card.theme.cardBackground

    component Caption: T.Label {
        font: card.theme.uiFont(11, 400)
        color: card.theme.textSecondaryStrong
        textFormat: Text.PlainText
    }
    component ActionButton: PanelButton {
        flat: true
        font: card.theme.uiFont(11, 600)
        palette.buttonText: card.theme.accentText
        Accessible.name: text
    }

    Item {
        id: body
        anchors.fill: parent
        anchors.margins: 10
        implicitHeight: progressRow.visible ? progressRow.implicitHeight
                        : codeColumn.visible ? codeColumn.implicitHeight
                        : signedInRow.visible ? signedInRow.implicitHeight
                        : retryRow.implicitHeight

        RowLayout {
            id: progressRow
            objectName: "progressRow"
            visible: card.presenter.showsProgress
            width: parent.width
            spacing: 8
            SpokeSpinner {
                objectName: "progressIndicator"
                spokeColor: card.theme.textSecondaryStrong
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                running: progressRow.visible
            }
            Caption {
                objectName: "progressText"
                text: card.presenter.progressText
            }
            Item { Layout.fillWidth: true }
        }

        ColumnLayout {
            id: codeColumn
            objectName: "codeColumn"
            visible: card.presenter.showsCode
            width: parent.width
            spacing: 6
            Caption {
                objectName: "codeCaption"
                Layout.alignment: Qt.AlignHCenter
                text: card.presenter.codeCaption
            }
            TextEdit {
                objectName: "userCode"
                Layout.alignment: Qt.AlignHCenter
                text: card.presenter.userCode
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                font: card.theme.monoFont(26, 600)
                color: card.theme.textPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: card.presenter.codeAccessibleName
            }
            ActionButton {
                objectName: "copyButton"
                Layout.alignment: Qt.AlignHCenter
                text: card.presenter.copyText
                Accessible.name: card.presenter.copyAccessibleName
                onClicked: card.presenter.copyCode()
            }
            Caption {
                objectName: "waitingText"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: card.presenter.waitingText
            }
            T.Label {
                objectName: "entryText"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font: card.theme.uiFont(10, 400)
                color: card.theme.textSecondaryStrong
                text: card.presenter.entryText
            }
            ActionButton {
                objectName: "cancelButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 2
                text: card.presenter.cancelText
                onClicked: card.presenter.cancel()
            }
        }

        RowLayout {
            id: signedInRow
            objectName: "signedInRow"
            visible: card.presenter.showsSignedIn
            width: parent.width
            spacing: 8
            Rectangle {
                // The check mark, drawn; the text says it all for screen readers.
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                radius: 8
                color: card.theme.brandPrimary
                Accessible.ignored: true
                Text {
                    anchors.centerIn: parent
                    text: "✓"
                    color: "white"
                    font.pixelSize: 11
                    font.bold: true
                }
            }
            T.Label {
                objectName: "signedInText"
                Layout.fillWidth: true
                text: card.presenter.signedInText
                textFormat: Text.PlainText
                font: card.theme.uiFont(12, 600)
                color: card.theme.textPrimary
                maximumLineCount: 1
                elide: Text.ElideMiddle
            }
        }

        RowLayout {
            id: retryRow
            objectName: "retryRow"
            visible: card.presenter.showsRetry
            width: parent.width
            Caption {
                objectName: "retryMessage"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: card.presenter.retryMessage
            }
            ActionButton {
                objectName: "retryButton"
                text: card.presenter.retryText
                onClicked: card.presenter.retry()
            }
        }
    }
}
