import QtQuick
import QtQuick.Templates as T
import Wendelbrook.Models

// The "Session complete" card: the title, then the task question while one is open, else
// a dismiss button. Escape dismisses in both layouts.
Rectangle {
    id: card
    objectName: "endOfPomoCard"

    // An EndOfPomoCardModel.
    required property QtObject model
    // A MenubarQmlTheme.
    required property QtObject theme

    implicitWidth: 300
    implicitHeight: content.implicitHeight
    width: implicitWidth
    // Square where nothing composites: the window's clear corners would be black.
    radius: card.theme.composited ? 16 : 0
    color: card.theme.background
    border.color: card.theme.brandPrimary
    border.width: 2

    Column {
        id: content
        width: parent.width
        spacing: 0

        T.Label {
            objectName: "title"
            anchors.horizontalCenter: parent.horizontalCenter
            topPadding: 16
            text: card.model.titleText
            font: card.theme.uiFont(16, 600)
            color: card.theme.textPrimary
            SpokenRole.role: Accessible.Heading
            Accessible.name: text
        }

        Loader {
            objectName: "questionLoader"
            width: parent.width
            active: card.model.prompt !== null
            sourceComponent: Item {
                implicitHeight: question.visible ? question.implicitHeight + 16 : 0
                TaskOutcomeCard {
                    id: question
                    width: parent.width
                    prompt: card.model.prompt
                    theme: card.theme
                    onAnswered: achieved => card.model.answer(achieved)
                    onSkipped: card.model.dismiss()
                }
            }
        }

        // A plain word, its padding part of what takes the click.
        PanelAbstractButton {
            id: dismiss
            objectName: "dismissButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: card.model.showsDismissButton
            topPadding: 16
            bottomPadding: 16
            implicitWidth: dismissLabel.implicitWidth + leftPadding + rightPadding
            implicitHeight: dismissLabel.implicitHeight + topPadding + bottomPadding
            text: card.model.dismissText
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.Button
            Accessible.name: text
            onClicked: card.model.dismiss()
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            contentItem: Text {
                id: dismissLabel
                text: dismiss.text
                font: card.theme.uiFont(13, 400)
                color: card.theme.textSecondaryStrong
                opacity: dismiss.down ? 0.7 : 1
            }
        }
    }

    Shortcut {
        objectName: "escapeShortcut"
        sequences: [StandardKey.Cancel]
        context: Qt.WindowShortcut
        onActivated: card.model.dismiss()
    }
}
