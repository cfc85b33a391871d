pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Wendelbrook.Models

// The dropdown's menu screen: "Done" and the rows Add people, History, Settings, Quit.
// Quitting in the middle of a session asks first, inside the panel.
Item {
    id: root
    objectName: "bottomNavigation"

    // A MenubarViewModel.
    required property QtObject viewModel
    // A MenubarQmlTheme.
    required property QtObject theme

    // The question's answers: buttons with a frame, the frame's colour marking the keyboard.
    component FramedButton: PanelButton {
        id: framed
        leftPadding: 8
        rightPadding: 8
        background: Rectangle {
            implicitWidth: 80
            implicitHeight: 24
            radius: 4
            color: framed.down ? root.theme.controlBoundary : root.theme.cardBackground
            border.width: framed.visualFocus ? 2 : 1
            border.color: framed.visualFocus ? root.theme.accentOutline : root.theme.controlBoundary
        }
    }

    signal doneTapped()
    signal settingsTapped()
    // The application is to end now.
    signal quitConfirmed()

    // Escape closes the open question first; true when it did.
    function handleEscape(): bool {
        if (!content.showingQuitConfirmation)
            return false
        content.cancelQuit()
        return true
    }

    MenuScreenContent {
        id: content
        viewModel: root.viewModel
        onSettingsTapped: root.settingsTapped()
        onQuitConfirmed: root.quitConfirmed()
    }

    implicitWidth: 300
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 16
            T.Label {
                objectName: "menuTitle"
                text: content.title
                font: root.theme.displayFont(16, 600)
                color: root.theme.textPrimary
                SpokenRole.role: Accessible.Heading
            }
            Item { Layout.fillWidth: true }
            PanelButton {
                objectName: "doneButton"
                text: content.doneText
                flat: true
                padding: 0
                background: null
                font: root.theme.uiFont(13, 400)
                palette.buttonText: root.theme.textSecondaryStrong
                Accessible.name: text
                onClicked: root.doneTapped()
            }
        }

        ModelRows {
            id: menuRows
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 20
            Layout.bottomMargin: 8
            model: content.rows
            delegate: PanelAbstractButton {
                id: row
                required property var modelData
                required property int index
                objectName: "menuRow" + index
                width: menuRows.width
                implicitHeight: title.implicitHeight + 28
                Accessible.role: Accessible.Button
                Accessible.name: row.modelData.title
                onClicked: content.activate(row.index)

                T.Label {
                    id: title
                    objectName: "menuRowTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData.title
                    // Read as the row's own name.
                    Accessible.ignored: true
                    font: root.theme.uiFont(15, 400)
                    color: row.modelData.destructive ? root.theme.destructiveText : root.theme.textPrimary
                }
                Rectangle {
                    objectName: "menuRowDivider"
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: root.theme.divider
                    visible: row.modelData.divider
                }
                Rectangle {
                    anchors.fill: parent
                    color: "transparent"
                    border.width: 1
                    border.color: root.theme.accentOutline
                    radius: 6
                    visible: row.visualFocus
                }
            }
        }
    }

    // The quit question, over the screen.
    Rectangle {
        objectName: "quitConfirmation"
        anchors.fill: parent
        visible: content.showingQuitConfirmation
        // The safe answer has the keyboard.
        onVisibleChanged: visible ? cancelButton.forceActiveFocus() : root.forceActiveFocus()
        color: Qt.rgba(0, 0, 0, 0.25)
        // The menu card's corners.
        radius: 12
        // Nothing under the question takes a click while it is open.
        MouseArea { anchors.fill: parent }

        Rectangle {
            anchors.centerIn: parent
            width: parent.width - 48
            height: question.implicitHeight + 32
            radius: 10
            color: root.theme.cardBackground
            border.width: 1
            border.color: root.theme.divider

            ColumnLayout {
                id: question
                anchors.fill: parent
                anchors.margins: 16
                spacing: 8
                T.Label {
                    objectName: "quitTitle"
                    Layout.fillWidth: true
                    text: content.quitTitle
                    font: root.theme.uiFont(13, 600)
                    color: root.theme.textPrimary
                    wrapMode: Text.Wrap
                    SpokenRole.role: Accessible.Heading
                }
                T.Label {
                    objectName: "quitMessage"
                    Layout.fillWidth: true
                    text: content.quitMessage
                    font: root.theme.uiFont(11, 400)
                    color: root.theme.textSecondaryStrong
                    wrapMode: Text.Wrap
                }
                RowLayout {
                    Layout.topMargin: 4
                    Layout.alignment: Qt.AlignRight
                    spacing: 8
                    FramedButton {
                        id: cancelButton
                        objectName: "quitCancelButton"
                        text: content.cancelButtonText
                        font: root.theme.uiFont(12, 400)
                        Accessible.name: text
                        onClicked: content.cancelQuit()
                    }
                    FramedButton {
                        objectName: "quitConfirmButton"
                        text: content.quitButtonText
                        font: root.theme.uiFont(12, 600)
                        palette.buttonText: root.theme.destructiveText
                        Accessible.name: text
                        onClicked: content.confirmQuit()
                    }
                }
            }
        }
    }
}
