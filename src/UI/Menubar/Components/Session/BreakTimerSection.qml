import QtQuick
import Wendelbrook.Models

// The break screen: the user's own break or the pod's, its countdown, and for a pod break
// the members who will be asked about the next block.
Column {
    id: section
    objectName: "breakTimerSection"

    // A MenubarViewModel.
    required property QtObject viewModel
    // A MenubarQmlTheme.
    required property QtObject theme

    signal menuTapped()

    spacing: 0

    BreakTimerSectionContent {
        id: content
        viewModel: section.viewModel
        // The dropdown is "presented" from the moment it is placed to show, so the countdown
        // is up to date when it is measured.
        onScreen: section.visible && section.Window.window !== null
                  && (section.Window.window.visible || section.Window.window.presented === true)
    }

    function uiFont(size, weight, spacing) {
        const f = theme.uiFont(size, weight);
        f.letterSpacing = spacing || 0;
        return f;
    }

    SessionHeader {
        objectName: "breakHeader"
        width: section.width
        theme: section.theme
        endSpokenLabel: content.endSpokenLabel
        onEndClicked: content.end()
        onMenuTapped: section.menuTapped()
    }

    Text {
        objectName: "breakTitle"
        width: section.width
        topPadding: 4
        bottomPadding: 10
        text: content.title
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font: section.uiFont(12, 400)
        color: section.theme.textSecondaryStrong
    }

    SessionCountdownRow {
        theme: section.theme
        sweepDegrees: content.sweepDegrees
        timeText: content.timeText
        spokenLabel: content.timerSpokenLabel
        spokenValue: content.timerSpokenValue
    }

    Column {
        objectName: "breakMembers"
        visible: content.members.length > 0
        width: section.width
        topPadding: 12
        spacing: 6

        Text {
            text: "NEXT BLOCK"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            font: section.uiFont(11, 400, 0.88)
            color: section.theme.textSecondaryStrong
        }

        Repeater {
            model: content.members
            delegate: Item {
                id: member
                objectName: "breakMember"
                required property var modelData
                width: section.width
                implicitHeight: Math.max(name.implicitHeight, 11)
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData.name
                Accessible.description: modelData.spokenValue

                Rectangle {
                    id: dot
                    anchors.verticalCenter: parent.verticalCenter
                    width: 7
                    height: 7
                    radius: 3.5
                    color: member.modelData.answer === "ready" ? section.theme.brandPrimary : section.theme.borderDefault
                }
                Text {
                    id: name
                    anchors.verticalCenter: parent.verticalCenter
                    x: dot.width + 6
                    width: member.width - x - 6 - answer.width
                    text: member.modelData.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    // Presence keeps combining marks, any number of them on one letter:
                    // they stack above the line, through the rows above.
                    clip: true
                    font: section.uiFont(12, 500)
                    color: section.theme.textPrimary
                    Accessible.ignored: true
                }
                Item {
                    id: answer
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: member.modelData.answer === "ready" ? 11 : answerText.implicitWidth
                    height: Math.max(11, answerText.implicitHeight)
                    Accessible.ignored: true
                    SessionSymbol {
                        visible: member.modelData.answer === "ready"
                        anchors.centerIn: parent
                        width: 11
                        height: 11
                        glyph: "checkmark"
                        color: section.theme.accentText
                    }
                    Text {
                        id: answerText
                        objectName: "breakMemberAnswer"
                        anchors.verticalCenter: parent.verticalCenter
                        text: member.modelData.answerText
                        font: section.uiFont(11, 400)
                        color: section.theme.textSecondaryStrong
                    }
                }
            }
        }
    }
}
