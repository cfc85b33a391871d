pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts

// The end-of-pomo task question. Shows the prompt's open question and reports the
// user's choice to its host; it never answers the prompt itself. As wide as its host
// makes it: the panel's end screens and the floating card both hand it their width.
Item {
    id: card
    objectName: "taskOutcomeCard"

    // A TaskOutcomePrompt.
    required property QtObject prompt
    // A MenubarQmlTheme.
    required property QtObject theme

    signal answered(bool achieved)
    signal skipped()

    visible: card.prompt.hasQuestion
    implicitWidth: visible ? content.implicitWidth + 2 * 10 + 2 * 20 : 0
    implicitHeight: visible ? frame.height + 18 : 0

    // The answers are buttons with a filled or outlined rounded shape that takes the click as
    // a whole; Skip is a plain word at the row's end.
    component CardButton: PanelAbstractButton {
        id: button
        property bool filled: false
        property bool framed: filled
        property color textColor
        property font textFont

        implicitWidth: label.implicitWidth + leftPadding + rightPadding
        implicitHeight: label.implicitHeight + topPadding + bottomPadding
        leftPadding: framed ? 12 : 0
        rightPadding: framed ? 12 : 0
        topPadding: framed ? 6 : 0
        bottomPadding: framed ? 6 : 0
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: text
        HoverHandler { cursorShape: Qt.PointingHandCursor }

        contentItem: Text {
            id: label
            text: button.text
            font: button.textFont
            color: button.textColor
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            opacity: button.enabled ? (button.down ? 0.7 : 1) : 0.45
        }
        background: Rectangle {
            visible: button.framed || button.visualFocus
            radius: 8
            color: button.filled ? card.theme.brandTeal700 : "transparent"
            opacity: button.enabled ? (button.down ? 0.85 : 1) : 0.45
            border.width: button.visualFocus ? 2 : (button.filled ? 0 : 1)
            border.color: button.visualFocus ? card.theme.accentOutline : card.theme.controlBoundary
        }
    }

    Rectangle {
        id: frame
        objectName: "taskOutcomeFrame"
        x: 20
        y: 18
        width: card.width - 2 * 20
        height: content.implicitHeight + 2 * 10
        radius: 8
        color: card.theme.cardBackground
        Accessible.role: Accessible.Grouping

        ColumnLayout {
            id: content
            x: 10
            y: 10
            width: frame.width - 2 * 10
            spacing: 4

            Text {
                objectName: "taskLabel"
                Layout.fillWidth: true
                text: card.prompt.label
                textFormat: Text.PlainText
                color: card.theme.textSecondaryStrong
                font: card.theme.uiFont(11, 400)
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "questionText"
                Layout.fillWidth: true
                text: card.prompt.questionText
                color: card.theme.textPrimary
                font: card.theme.uiFont(13, 600)
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            RowLayout {
                objectName: "taskOutcomeActions"
                Layout.fillWidth: true
                Layout.topMargin: 8
                spacing: 8

                CardButton {
                    objectName: "achievedButton"
                    text: card.prompt.achievedText
                    enabled: card.prompt.answersEnabled
                    filled: true
                    textColor: card.theme.raised
                    textFont: card.theme.uiFont(12, 600)
                    onClicked: card.answered(true)
                }
                CardButton {
                    objectName: "missedButton"
                    text: card.prompt.missedText
                    enabled: card.prompt.answersEnabled
                    framed: true
                    textColor: card.theme.textPrimary
                    textFont: card.theme.uiFont(12, 600)
                    onClicked: card.answered(false)
                }
                Item { Layout.fillWidth: true }
                CardButton {
                    objectName: "skipButton"
                    text: card.prompt.skipText
                    textColor: card.theme.textSecondaryStrong
                    textFont: card.theme.uiFont(12, 400)
                    onClicked: card.skipped()
                }
            }
        }
    }
}
