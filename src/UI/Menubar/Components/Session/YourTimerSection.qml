import QtQuick
import QtQuick.Templates as T
import Wendelbrook.Models

// The user's own place in a session: a one-line header when idle; while hosting or
// following, the header with END, whose session it is, the objective with its editor, the
// countdown and the roster; on a break, the break screen in place of all of it.
Item {
    id: root
    objectName: "yourTimerSection"

    // A MenubarViewModel.
    required property QtObject viewModel
    // A MenubarQmlTheme.
    required property QtObject theme
    // A VideoMemberMarks; null while no video session is wired.
    property QtObject videoMarks: null
    // The VideoSession the video card drives; null: no card.
    property QtObject video: null

    signal menuTapped()

    implicitWidth: 260
    implicitHeight: content.face === "focusing" ? (focusingSlot.item ? focusingSlot.item.implicitHeight : 0)
                  : content.face === "break" ? (breakSlot.item ? breakSlot.item.implicitHeight : 0)
                  : idleHeader.height

    YourTimerSectionContent {
        id: content
        viewModel: root.viewModel
        // The dropdown is "presented" from the moment it is placed to show, so the countdown
        // is up to date when it is measured.
        onScreen: root.visible && root.Window.window !== null
                  && (root.Window.window.visible || root.Window.window.presented === true)
    }

    function font(face, size, weight, spacing, italic) {
        let f;
        if (face === "display")
            f = theme.displayFont(size, weight, italic === true);
        else
            f = theme.uiFont(size, weight);
        f.letterSpacing = spacing || 0;
        return f;
    }

    Item {
        id: idleHeader
        objectName: "idleHeader"
        visible: content.face === "idle"
        width: root.width
        height: 18

        Text {
            objectName: "idleWord"
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("wendelbrook")
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            font: root.font("display", 15, 400, -0.15)
            color: root.theme.textPrimary
        }
        PanelMenuButton {
            objectName: "idleMenuButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            theme: root.theme
            onClicked: root.menuTapped()
        }
    }

    // The break and the session faces are made when they show: the dropdown is made ahead,
    // hidden, and kept all day, and so would be their items while no session runs. The slots
    // stay visible: a canvas made inside a hidden one would not paint once it shows.
    Loader {
        id: breakSlot
        active: content.face === "break"
        width: root.width
        sourceComponent: BreakTimerSection {
            viewModel: root.viewModel
            theme: root.theme
            onMenuTapped: root.menuTapped()
        }
    }

    Loader {
        id: focusingSlot
        active: content.face === "focusing"
        width: root.width
        sourceComponent: focusingFace
    }

    Component {
        id: focusingFace

        Column {
            id: focusing
            objectName: "focusingContent"
            width: root.width
            spacing: 0

            // The field hides when the edit ends (saved, refused or given up). The keyboard was
            // in it, and would stay in a field nobody sees (disabled while saving, the field
            // takes its focus back as it is enabled again): it goes back to EDIT.
            Connections {
                target: content
                function onEditorChanged() {
                    if (content.isEditingLabel || !(labelField.focus || labelField.activeFocus))
                        return;
                    labelField.focus = false;
                    editButton.forceActiveFocus();
                }
            }

            SessionHeader {
                objectName: "focusingHeader"
                width: focusing.width
                theme: root.theme
                endSpokenLabel: content.endSpokenLabel
                onEndClicked: content.end()
                onMenuTapped: root.menuTapped()
            }

            // Whose session this is; only the host's name ever gives way.
            Item {
                id: ownership
                objectName: "ownershipLine"
                width: focusing.width
                implicitHeight: 4 + caption.implicitHeight
                Accessible.role: Accessible.StaticText
                Accessible.name: content.ownershipTitle

                readonly property bool named: content.ownershipHostName.length > 0
                readonly property font captionFont: root.font("ui", 12, 400)

                Text {
                    id: caption
                    objectName: "ownershipCaption"
                    y: 4
                    visible: !ownership.named
                    width: ownership.width
                    text: content.ownershipTitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: ownership.captionFont
                    color: root.theme.textSecondaryStrong
                    Accessible.ignored: true
                }
                Row {
                    y: 4
                    visible: ownership.named
                    Accessible.ignored: true
                    Text {
                        id: joined
                        text: qsTr("Joined ")
                        font: ownership.captionFont
                        color: root.theme.textSecondaryStrong
                    }
                    Text {
                        objectName: "ownershipHostName"
                        width: Math.min(implicitWidth, ownership.width - joined.implicitWidth - tail.implicitWidth)
                        text: content.ownershipHostName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font: ownership.captionFont
                        color: root.theme.textSecondaryStrong
                    }
                    Text {
                        id: tail
                        text: "\u2019s session"
                        font: ownership.captionFont
                        color: root.theme.textSecondaryStrong
                    }
                }
            }

            Column {
                id: objectiveBlock
                width: focusing.width
                topPadding: 4
                bottomPadding: 10
                spacing: 4

                Item {
                    objectName: "objectiveRow"
                    visible: !content.isEditingLabel
                    width: focusing.width
                    height: objectiveText.implicitHeight

                    Text {
                        id: objectiveText
                        objectName: "objectiveText"
                        width: parent.width - editButton.implicitWidth - 8
                        text: content.objective
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: root.font("display", 15, 400, -0.15, true)
                        color: root.theme.textPrimary
                    }
                    PanelAbstractButton {
                        id: editButton
                        objectName: "editButton"
                        anchors.right: parent.right
                        anchors.baseline: objectiveText.baseline
                        text: qsTr("EDIT")
                        Accessible.role: Accessible.Button
                        Accessible.name: content.editSpokenLabel
                        onClicked: {
                            content.beginEditingLabel();
                            labelField.forceActiveFocus();
                        }
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                        contentItem: Text {
                            text: editButton.text
                            font: root.font("ui", 11, 600, 0.44)
                            color: root.theme.accentText
                        }
                        background: null
                    }
                }

                T.TextField {
                    id: labelField
                    objectName: "labelField"
                    visible: content.isEditingLabel
                    width: focusing.width
                    enabled: !content.isSavingLabel
                    text: content.labelDraft
                    implicitWidth: implicitBackgroundWidth + leftInset + rightInset
                                   || contentWidth + leftPadding + rightPadding
                    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                             contentHeight + topPadding + bottomPadding)
                    verticalAlignment: TextInput.AlignVCenter
                    selectionColor: palette.highlight
                    selectedTextColor: palette.highlightedText
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: 6
                    bottomPadding: 6
                    font: root.font("ui", 13, 400)
                    color: root.theme.textPrimary
                    selectByMouse: true
                    Accessible.name: content.fieldSpokenLabel
                    onTextEdited: content.labelDraft = text
                    onAccepted: content.saveLabel()
                    Keys.onEscapePressed: event => {
                        content.cancelEditingLabel();
                        event.accepted = true;
                    }
                    background: Rectangle {
                        radius: 8
                        color: root.theme.inputBackground
                        border.width: 1
                        border.color: root.theme.controlBoundary
                    }
                }

                Text {
                    objectName: "taskLabelError"
                    visible: content.taskLabelError.length > 0
                    width: focusing.width
                    text: content.taskLabelError
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: root.font("ui", 11, 400)
                    color: root.theme.textSecondaryStrong
                }
            }

            SessionCountdownRow {
                theme: root.theme
                sweepDegrees: content.sweepDegrees
                timeText: content.timeText
                spokenLabel: content.timerSpokenLabel
                spokenValue: content.timerSpokenValue
            }

            VideoControlsCard {
                width: focusing.width
                theme: root.theme
                video: root.video
            }

            SessionMembersList {
                width: focusing.width
                viewModel: root.viewModel
                theme: root.theme
                videoMarks: root.videoMarks
            }
        }
    }
}
