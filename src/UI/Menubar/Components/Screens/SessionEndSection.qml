pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Wendelbrook.Models

// The panel after a focus session has ended: the time-up screen ("Session complete") or,
// after its Close, the end summary ("Good session."). Nothing here keeps state; every
// button is one view-model operation, by way of the content model.
FocusScope {
    id: root
    objectName: "sessionEndSection"

    // A MenubarViewModel.
    required property QtObject viewModel
    // A MenubarQmlTheme.
    required property QtObject theme

    // An OAuthManager; null: the application's.
    property QtObject account: null

    implicitWidth: 280
    implicitHeight: content.isSummary ? summary.implicitHeight + 32 : timeUp.implicitHeight + 32
    focus: true

    SessionEndContent {
        id: content
        viewModel: root.viewModel
        account: root.account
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
    function display(size, weight, italic) {
        return pixels(root.theme.displayFont(size, weight, italic));
    }

    // "Start another" is the default action, Close the cancel action.
    Keys.onReturnPressed: content.defaultAction()
    Keys.onEnterPressed: content.defaultAction()
    Keys.onEscapePressed: content.close()

    component Header: RowLayout {
        id: header
        property bool wordShown: true

        T.Label {
            objectName: header.wordShown ? "productWord" : "hiddenProductWord"
            text: content.productWord
            textFormat: Text.PlainText
            font: root.ui(11, 400, 0.88)
            color: root.theme.textSecondaryStrong
            opacity: header.wordShown ? 1 : 0
            Accessible.ignored: !header.wordShown
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Item {
            Layout.fillWidth: true
        }
        PanelMenuButton {
            objectName: header.wordShown ? "summaryMenuButton" : "timeUpMenuButton"
            theme: root.theme
            onClicked: content.openMenu()
        }
    }

    component TaskLine: T.Label {
        Layout.fillWidth: true
        text: content.taskName
        textFormat: Text.PlainText
        font: root.display(14, 400, true)
        color: root.theme.accentText
        wrapMode: Text.Wrap
    }

    // One figure, read as one element: its label and value.
    component Figure: ColumnLayout {
        id: figure
        property string number
        property string caption
        property string spokenName
        property bool large: false
        property real captionSpacing: 0.88
        property int alignment: Qt.AlignLeft

        spacing: 4
        Accessible.role: Accessible.StaticText
        Accessible.name: figure.spokenName

        T.Label {
            objectName: "figureNumber"
            Layout.alignment: figure.alignment
            text: figure.number
            textFormat: Text.PlainText
            font: root.ui(figure.large ? 18 : 16, 600)
            color: root.theme.textPrimary
            Accessible.ignored: true
        }
        T.Label {
            objectName: "figureCaption"
            Layout.alignment: figure.alignment
            text: figure.caption
            textFormat: Text.PlainText
            font: root.ui(11, 400, figure.captionSpacing)
            color: root.theme.textSecondaryStrong
            Accessible.ignored: true
        }
    }

    component FilledButton: PanelAbstractButton {
        id: filled
        Layout.fillWidth: true
        focusPolicy: Qt.TabFocus
        leftPadding: 16
        rightPadding: 16
        topPadding: 10
        bottomPadding: 10
        text: content.startAnotherTitle
        Accessible.role: Accessible.Button
        Accessible.name: text
        onClicked: content.startAnother()
        contentItem: T.Label {
            Accessible.ignored: true
            text: filled.text
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            font: root.ui(13, 500)
            color: root.theme.actionText
        }
        background: Rectangle {
            radius: 8
            color: root.theme.accentFill
        }
    }

    component CloseButton: PanelAbstractButton {
        id: closing
        focusPolicy: Qt.TabFocus
        topPadding: 4
        bottomPadding: 4
        text: content.closeTitle
        Accessible.role: Accessible.Button
        Accessible.name: text
        onClicked: content.close()
        contentItem: T.Label {
            Accessible.ignored: true
            text: closing.text
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            font: root.ui(13, 400)
            color: root.theme.textSecondaryStrong
        }
        background: Item {}
    }

    ColumnLayout {
        id: summary
        objectName: "endSummary"
        visible: content.isSummary
        x: 16
        y: 16
        width: root.width - 32
        spacing: 12

        Header {
            Layout.fillWidth: true
            wordShown: true
        }
        T.Label {
            objectName: "summaryTitle"
            text: content.title
            textFormat: Text.PlainText
            font: root.ui(26, 700)
            color: root.theme.textPrimary
            SpokenRole.role: Accessible.Heading
            Accessible.name: text
        }
        TaskLine {
            objectName: "summaryTask"
        }
        RowLayout {
            spacing: 16
            Figure {
                objectName: "summaryMinutes"
                number: content.minutesText
                caption: content.minutesCaption
                spokenName: content.minutesAccessibleName
            }
            Figure {
                objectName: "summaryToday"
                visible: content.showsToday
                number: content.todayText
                caption: content.todayCaption
                spokenName: content.todayAccessibleName
            }
        }
        FilledButton {
            objectName: "summaryStartAnother"
            visible: content.showsStartAnother
        }
        CloseButton {
            objectName: "summaryClose"
            Layout.fillWidth: true
        }
    }

    Item {
        id: timeUp
        objectName: "timeUp"
        visible: !content.isSummary
        x: 16
        y: 16
        width: root.width - 32
        implicitHeight: timeUpColumn.implicitHeight

        ColumnLayout {
            id: timeUpColumn
            width: parent.width
            spacing: 14

            Item {
                objectName: "tickBadge"
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 52
                implicitHeight: 52
                Accessible.ignored: true

                Rectangle {
                    anchors.fill: parent
                    radius: 26
                    color: root.theme.cardBackground
                    border.width: 2
                    border.color: root.theme.ringTrack
                }
                // The tick: two strokes 2.5 wide with round ends, from (0.2, 0.5) through
                // (0.42, 0.72) to (0.82, 0.28) of its 24-unit frame. Round caps that
                // overlap at the middle point make the round join.
                Item {
                    objectName: "tick"
                    anchors.centerIn: parent
                    width: 24
                    height: 24

                    Repeater {
                        model: [[0.2, 0.5, 0.42, 0.72], [0.42, 0.72, 0.82, 0.28]]

                        Rectangle {
                            required property var modelData
                            readonly property real dx: (modelData[2] - modelData[0]) * 24
                            readonly property real dy: (modelData[3] - modelData[1]) * 24

                            width: Math.sqrt(dx * dx + dy * dy) + height
                            height: 2.5
                            radius: height / 2
                            x: (modelData[0] + modelData[2]) / 2 * 24 - width / 2
                            y: (modelData[1] + modelData[3]) / 2 * 24 - height / 2
                            rotation: Math.atan2(dy, dx) * 180 / Math.PI
                            antialiasing: true
                            color: root.theme.accent
                        }
                    }
                }
            }
            T.Label {
                objectName: "timeUpTitle"
                Layout.alignment: Qt.AlignHCenter
                text: content.title
                textFormat: Text.PlainText
                font: root.ui(16, 600)
                color: root.theme.textPrimary
                SpokenRole.role: Accessible.Heading
                Accessible.name: text
            }
            TaskLine {
                objectName: "timeUpTask"
                horizontalAlignment: Text.AlignHCenter
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 16
                Figure {
                    objectName: "timeUpMinutes"
                    large: true
                    captionSpacing: 0.66
                    alignment: Qt.AlignHCenter
                    number: content.minutesText
                    caption: content.minutesCaption
                    spokenName: content.minutesAccessibleName
                }
                Rectangle {
                    objectName: "timeUpDivider"
                    visible: content.showsToday
                    implicitWidth: 1
                    implicitHeight: 28
                    color: root.theme.divider
                    Accessible.ignored: true
                }
                Figure {
                    objectName: "timeUpToday"
                    visible: content.showsToday
                    large: true
                    captionSpacing: 0.66
                    alignment: Qt.AlignHCenter
                    number: content.todayText
                    caption: content.todayCaption
                    spokenName: content.todayAccessibleName
                }
            }
            FilledButton {
                objectName: "timeUpStartAnother"
                visible: content.showsStartAnother
            }
            PanelAbstractButton {
                id: breakButton
                objectName: "timeUpStartBreak"
                Layout.fillWidth: true
                visible: content.showsStartBreak
                focusPolicy: Qt.TabFocus
                topPadding: 10
                bottomPadding: 10
                text: content.startBreakTitle
                Accessible.role: Accessible.Button
                Accessible.name: text
                onClicked: content.startBreak()
                contentItem: T.Label {
                    Accessible.ignored: true
                    text: breakButton.text
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    font: root.ui(13, 500)
                    color: root.theme.accentText
                }
                background: Rectangle {
                    radius: 8
                    color: "transparent"
                    border.width: 1
                    border.color: root.theme.accentOutline
                }
            }
            CloseButton {
                objectName: "timeUpClose"
                Layout.alignment: Qt.AlignHCenter
            }
        }

        // Laid over the top edge: takes no room, so the badge stays centred.
        Header {
            width: parent.width
            wordShown: false
        }
    }
}
