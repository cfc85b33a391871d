pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Wendelbrook.Models

// The task declaration screen: what the user is about to work on, as the objective of a
// session they host ("Go") or as their task in a friend's session ("Join"). It keeps only
// the typed text and the field's focus; texts, spoken texts and actions are the content
// model's.
FocusScope {
    id: root
    objectName: "quickActionsSection"

    // A MenubarViewModel.
    required property QtObject viewModel
    // A MenubarQmlTheme.
    required property QtObject theme

    // The preferred session length, seconds.
    property real pomoDuration: 1500
    // An OAuthManager; null: the application's.
    property QtObject account: null

    implicitWidth: 300
    implicitHeight: layout.implicitHeight
    focus: true

    QuickActionsContent {
        id: content
        viewModel: root.viewModel
        account: root.account
        pomoDuration: root.pomoDuration
        onFieldCleared: {
            field.text = "";
            field.focus = false;
        }
    }

    // The theme's faces, with letter spacing where the design has it.
    function pixels(font, spacing) {
        return Qt.font({
            family: font.family,
            weight: font.weight,
            italic: font.italic,
            pixelSize: font.pixelSize,
            letterSpacing: spacing === undefined ? 0 : spacing
        });
    }
    function ui(size, weight, spacing) {
        return pixels(root.theme.uiFont(size, weight), spacing);
    }
    function mono(size, weight) {
        return pixels(root.theme.monoFont(size, weight));
    }

    // The submit button is the screen's default action; the field leaves Return to it.
    Keys.onReturnPressed: content.submitTyped(field.text)
    Keys.onEnterPressed: content.submitTyped(field.text)

    ColumnLayout {
        id: layout
        width: root.width
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 24
            Layout.bottomMargin: 20
            spacing: 16

            T.Label {
                objectName: "joiningCaption"
                Layout.fillWidth: true
                visible: content.isJoinMode
                text: content.joiningCaption
                textFormat: Text.PlainText
                font: root.ui(12, 400)
                color: root.theme.textSecondaryStrong
                maximumLineCount: 1
                elide: Text.ElideRight
            }

            Rectangle {
                objectName: "objectiveBox"
                Layout.fillWidth: true
                implicitHeight: field.implicitHeight + 24
                radius: 8
                color: root.theme.inputBackground
                border.width: 1
                border.color: root.theme.controlBoundary

                Text {
                    objectName: "objectivePlaceholder"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 14
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    visible: field.text === ""
                    text: content.placeholder
                    textFormat: Text.PlainText
                    font: root.ui(15, 400)
                    color: root.theme.textSecondaryStrong
                    elide: Text.ElideRight
                    Accessible.ignored: true
                }

                TextInput {
                    id: field
                    objectName: "objectiveField"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 14
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    focus: true
                    // A text input is left out of the Tab chain unless it asks to be in it.
                    activeFocusOnTab: true
                    clip: true
                    font: root.ui(15, 400)
                    color: root.theme.textPrimary
                    selectByMouse: true
                    Accessible.role: Accessible.EditableText
                    Accessible.name: content.fieldAccessibleName
                }
            }

            T.Label {
                objectName: "joinErrorCaption"
                Layout.fillWidth: true
                visible: content.joinErrorText !== ""
                text: content.joinErrorText
                textFormat: Text.PlainText
                font: root.ui(11, 400)
                color: root.theme.textSecondaryStrong
                wrapMode: Text.Wrap
            }

            ColumnLayout {
                objectName: "recentTasks"
                Layout.fillWidth: true
                visible: content.recentTasks.length > 0
                spacing: 0

                T.Label {
                    objectName: "recentHeading"
                    text: content.recentHeading
                    textFormat: Text.PlainText
                    font: root.ui(10, 600, 0.8)
                    color: root.theme.textSecondaryStrong
                    SpokenRole.role: Accessible.Heading
                    Accessible.name: text
                }

                ModelRows {
                    id: recentRows
                    Layout.fillWidth: true
                    model: content.recentTasks

                    delegate: PanelAbstractButton {
                        id: row
                        required property var modelData
                        required property int index

                        objectName: "recentTask" + index
                        width: recentRows.width
                        enabled: !content.isSubmitDisabled
                        focusPolicy: Qt.TabFocus
                        leftPadding: 4
                        rightPadding: 4
                        topPadding: 10
                        bottomPadding: 10
                        text: modelData.objective
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.accessibleName
                        Accessible.description: content.recentTaskHint
                        onClicked: content.submit(modelData.objective)

                        contentItem: RowLayout {
                            T.Label {
                                Layout.fillWidth: true
                                text: row.modelData.objective
                                textFormat: Text.PlainText
                                font: root.ui(13, 400)
                                color: root.theme.isDark ? root.theme.textPrimary : "#4A4642"
                                maximumLineCount: 1
                                elide: Text.ElideRight
                                Accessible.ignored: true
                            }
                            T.Label {
                                objectName: "recentTaskDuration"
                                text: row.modelData.durationText
                                textFormat: Text.PlainText
                                font: root.mono(11, 400)
                                color: root.theme.textSecondaryStrong
                                Accessible.ignored: true
                            }
                        }
                        background: Item {
                            Rectangle {
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.bottom: parent.bottom
                                height: 1
                                color: root.theme.isDark ? root.theme.darkCard : "#F0EDE8"
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            objectName: "submitDivider"
            Layout.fillWidth: true
            implicitHeight: 1
            color: root.theme.isDark ? root.theme.darkCard : root.theme.borderDefault
        }

        PanelAbstractButton {
            id: submitButton
            objectName: "submitButton"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 16
            Layout.bottomMargin: 16
            enabled: !content.isSubmitDisabled
            focusPolicy: Qt.TabFocus
            topPadding: 14
            bottomPadding: 14
            text: content.submitTitle
            Accessible.role: Accessible.Button
            Accessible.name: content.submitAccessibleName
            Accessible.description: content.submitAccessibleHint
            onClicked: content.submitTyped(field.text)

            contentItem: T.Label {
                Accessible.ignored: true
                text: submitButton.text
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                font: root.ui(15, 500)
                color: root.theme.actionText
            }
            background: Rectangle {
                radius: 10
                color: root.theme.accentFill
            }
        }
    }
}
