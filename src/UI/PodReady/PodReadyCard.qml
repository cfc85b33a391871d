import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendelbrook.Models

// The pod ready card: whose block is next, the countdown to it, the pod's answers and the
// user's two choices. Return answers Ready, Escape sits the block out.
Rectangle {
    id: card
    objectName: "podReadyCard"

    // A PodReadyCardContent.
    required property QtObject content
    // A MenubarQmlTheme.
    required property QtObject theme

    implicitWidth: 300
    implicitHeight: column.implicitHeight + 32
    width: implicitWidth
    height: implicitHeight
    // Square where nothing composites: the window's clear corners would be black.
    radius: card.theme.composited ? 14 : 0
    color: card.theme.background
    border.color: card.theme.borderDefault
    border.width: 1

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 12
        visible: card.content.hasBreak

        Label {
            objectName: "title"
            Layout.fillWidth: true
            text: card.content.title
            textFormat: Text.PlainText
            font: card.theme.uiFont(16, 600)
            color: card.theme.textPrimary
            maximumLineCount: 1
            elide: Text.ElideRight
            SpokenRole.role: Accessible.Heading
            Accessible.name: text
        }

        Label {
            objectName: "countdown"
            text: card.content.countdownText
            font: card.theme.monoFont(16, 400)
            color: card.theme.textSecondaryStrong
        }

        ModelRows {
            id: memberRows
            objectName: "members"
            Layout.fillWidth: true
            spacing: 6
            model: card.content.members
            delegate: RowLayout {
                required property var modelData
                required property int index
                objectName: "member" + index
                width: memberRows.width
                spacing: 6
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData.name
                Accessible.description: modelData.accessibleValue

                Rectangle {
                    objectName: "dot"
                    Layout.preferredWidth: 7
                    Layout.preferredHeight: 7
                    radius: 3.5
                    color: modelData.ready ? card.theme.brandPrimary : card.theme.borderDefault
                    Accessible.ignored: true
                }
                Label {
                    objectName: "name"
                    Layout.fillWidth: true
                    text: modelData.name
                    textFormat: Text.PlainText
                    font: card.theme.uiFont(12, 500)
                    color: card.theme.textPrimary
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    // Presence keeps combining marks, any number of them on one letter:
                    // they stack above the line, through the rows above.
                    clip: true
                    Accessible.ignored: true
                }
                Label {
                    objectName: "status"
                    visible: modelData.ready || modelData.statusText.length > 0
                    text: modelData.ready ? "✓" : modelData.statusText
                    font: card.theme.uiFont(11, modelData.ready ? 600 : 400)
                    color: modelData.ready ? card.theme.accentText : card.theme.textSecondaryStrong
                    Accessible.ignored: true
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Button {
                id: readyButton
                objectName: "readyButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                topPadding: 8
                bottomPadding: 8
                enabled: card.content.readyEnabled
                text: card.content.readyText
                font: card.theme.uiFont(13, 500)
                Accessible.name: text
                Accessible.description: card.content.readyAccessibleValue
                background: Rectangle {
                    radius: 8
                    color: card.theme.brandTeal700
                }
                contentItem: Item {
                    implicitHeight: readyLabel.implicitHeight
                    Row {
                        anchors.centerIn: parent
                        spacing: 4
                        Text {
                            objectName: "readyCheckmark"
                            visible: card.content.showsReadyCheckmark
                            text: "✓"
                            font: readyButton.font
                            color: card.theme.raised
                            Accessible.ignored: true
                        }
                        Text {
                            id: readyLabel
                            text: readyButton.text
                            font: readyButton.font
                            color: card.theme.raised
                        }
                    }
                }
                onClicked: card.content.markReady()
            }

            Button {
                id: sitOutButton
                objectName: "sitOutButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                topPadding: 8
                bottomPadding: 8
                text: card.content.sitOutText
                font: card.theme.uiFont(13, 500)
                Accessible.name: text
                background: Item {}
                contentItem: Text {
                    text: sitOutButton.text
                    font: sitOutButton.font
                    color: card.theme.textSecondaryStrong
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: card.content.sitOut()
            }
        }

        Label {
            objectName: "sendNotice"
            Layout.fillWidth: true
            visible: text.length > 0
            text: card.content.sendNotice
            wrapMode: Text.Wrap
            font: card.theme.uiFont(11, 400)
            color: card.theme.warningText
        }
    }

    Shortcut {
        objectName: "returnShortcut"
        sequences: ["Return", "Enter"]
        context: Qt.WindowShortcut
        onActivated: card.content.markReady()
    }

    Shortcut {
        objectName: "escapeShortcut"
        sequences: [StandardKey.Cancel]
        context: Qt.WindowShortcut
        onActivated: card.content.sitOut()
    }
}
