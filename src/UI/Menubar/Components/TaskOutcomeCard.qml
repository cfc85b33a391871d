pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The end-of-pomo task question. Shows the prompt's open question and reports the
// user's choice to its host; it never answers the prompt itself.
Item {
    id: card
    objectName: "taskOutcomeCard"

    // A TaskOutcomePrompt.
    required property QtObject prompt
    // A MenubarQmlTheme where the card sits in one of our themed windows; without one it
    // follows the system palette.
    property QtObject theme: null

    signal answered(bool achieved)
    signal skipped()

    visible: card.prompt.hasQuestion
    implicitWidth: visible ? content.implicitWidth + 40 : 0
    implicitHeight: visible ? content.implicitHeight + 28 : 0

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 18
        radius: 8
        color: card.theme ? card.theme.cardBackground : card.palette.alternateBase

        ColumnLayout {
            id: content
            anchors.fill: parent
            anchors.margins: 10
            spacing: 4

            Label {
                objectName: "taskLabel"
                Layout.fillWidth: true
                text: card.prompt.label
                textFormat: Text.PlainText
                color: card.theme ? card.theme.textSecondaryStrong : card.palette.text
                font.pixelSize: 11
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
            }
            Label {
                objectName: "questionText"
                text: card.prompt.questionText
                color: card.theme ? card.theme.textPrimary : card.palette.text
                font.pixelSize: 13
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
            }
            RowLayout {
                Layout.topMargin: 8
                spacing: 8
                Button {
                    objectName: "achievedButton"
                    text: card.prompt.achievedText
                    Accessible.name: text
                    enabled: card.prompt.answersEnabled
                    onClicked: card.answered(true)
                }
                Button {
                    objectName: "missedButton"
                    text: card.prompt.missedText
                    Accessible.name: text
                    enabled: card.prompt.answersEnabled
                    onClicked: card.answered(false)
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "skipButton"
                    text: card.prompt.skipText
                    Accessible.name: text
                    flat: true
                    palette.buttonText: card.theme ? card.theme.accentText : card.palette.buttonText
                    onClicked: card.skipped()
                }
            }
        }
    }
}
