import QtQuick
import QtQuick.Templates as T
import Wendelbrook.Models

// "IN THIS SESSION": the other people of the shared session, at most four until expanded,
// scrolling with a fading lower edge when an expanded roster is long. Nothing at all is
// drawn for an empty roster.
Item {
    id: list
    objectName: "sessionMembersList"

    // A MenubarViewModel.
    required property QtObject viewModel
    // A MenubarQmlTheme.
    required property QtObject theme
    // A VideoMemberMarks; null while no video session is wired.
    property QtObject videoMarks: null

    readonly property int expandedViewportHeight: 296

    visible: !content.isEmpty
    implicitWidth: 260
    implicitHeight: content.isEmpty ? 0 : column.implicitHeight

    SessionMembersListContent {
        id: content
        viewModel: list.viewModel
        videoMarks: list.videoMarks
    }

    function font(face, size, weight, spacing) {
        const f = face === "mono" ? theme.monoFont(size, weight) : theme.uiFont(size, weight);
        f.letterSpacing = spacing || 0;
        return f;
    }

    Column {
        id: column
        width: parent.width
        topPadding: 16
        spacing: 8

        Text {
            objectName: "sessionMembersHeader"
            text: "IN THIS SESSION"
            font: list.font("ui", 10, 600, 0.8)
            color: list.theme.textSecondaryStrong
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        // Rows in place, or inside the scroll area once an expanded roster is long.
        Item {
            width: column.width
            height: content.scrolls ? list.expandedViewportHeight + 8 : inPlace.implicitHeight

            Column {
                id: inPlace
                visible: !content.scrolls
                width: parent.width
                spacing: 8
                Repeater {
                    model: content.scrolls ? [] : content.rows
                    delegate: memberRow
                }
            }

            Flickable {
                id: scroller
                objectName: "sessionMembersScroller"
                visible: content.scrolls
                width: parent.width
                height: list.expandedViewportHeight
                contentHeight: scrolled.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                T.ScrollBar.vertical: T.ScrollBar {
                    id: scrollBar
                    policy: T.ScrollBar.AlwaysOn
                    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                            implicitContentWidth + leftPadding + rightPadding)
                    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                             implicitContentHeight + topPadding + bottomPadding)
                    padding: 2
                    minimumSize: width / height
                    contentItem: Rectangle {
                        implicitWidth: 6
                        implicitHeight: 6
                        radius: width / 2
                        color: scrollBar.pressed ? scrollBar.palette.dark : scrollBar.palette.mid
                        opacity: 0.75
                    }
                }

                Column {
                    id: scrolled
                    width: scroller.width
                    spacing: 8
                    Repeater {
                        model: content.scrolls ? content.rows : []
                        delegate: memberRow
                    }
                }
            }

            // The lowest 12 per cent fades into the card. Drawn over the rows in the card's
            // colour rather than as a mask, so every renderer (the software one included)
            // shows the same fade.
            Rectangle {
                objectName: "sessionMembersFade"
                visible: content.scrolls
                y: list.expandedViewportHeight * 0.88
                width: scroller.width
                height: list.expandedViewportHeight * 0.12
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(list.theme.background.r, list.theme.background.g, list.theme.background.b, 0) }
                    GradientStop { position: 1; color: list.theme.background }
                }
            }
        }

        PanelAbstractButton {
            id: overflow
            objectName: "sessionMembersOverflow"
            visible: content.showsOverflow
            width: column.width
            bottomPadding: 3.5
            Accessible.role: Accessible.Button
            Accessible.name: content.overflowSpokenLabel
            onClicked: content.toggle()

            HoverHandler {
                id: overflowHover
                cursorShape: Qt.PointingHandCursor
            }

            background: Rectangle {
                x: -4
                y: -4
                width: overflow.width + 8
                height: overflow.height - overflow.bottomPadding + 8
                radius: 8
                color: overflowHover.hovered ? list.theme.cardBackground : "transparent"
            }

            contentItem: Row {
                spacing: 8
                Rectangle {
                    width: 24
                    height: 24
                    radius: 12
                    color: "transparent"
                    border.width: 1
                    border.color: list.theme.controlBoundary
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        objectName: "sessionMembersOverflowBadge"
                        anchors.centerIn: parent
                        visible: !content.expanded
                        text: content.overflowBadge
                        font: list.font("ui", 11, 500)
                        color: list.theme.textSecondaryStrong
                    }
                    SessionSymbol {
                        anchors.centerIn: parent
                        visible: content.expanded
                        width: 10
                        height: 10
                        glyph: "chevronUp"
                        color: list.theme.textSecondaryStrong
                    }
                }
                Text {
                    objectName: "sessionMembersOverflowText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: content.overflowText
                    font: list.font("ui", 12, 500)
                    color: list.theme.textSecondaryStrong
                }
            }
        }
    }

    Component {
        id: memberRow

        Item {
            id: row
            objectName: "sessionMemberRow"
            required property var modelData
            width: column.width
            implicitHeight: Math.max(avatar.height, lines.implicitHeight)
            height: implicitHeight

            Accessible.role: Accessible.ListItem
            Accessible.name: modelData.spokenLabel

            HoverHandler { id: rowHover }
            // Its own tip rather than the attached one, which would load a style to draw it.
            PanelToolTip {
                id: tip
                objectName: "sessionMemberTip"
                theme: list.theme
                visible: rowHover.hovered && text.length > 0
                delay: 500
                text: modelData.title
            }

            // The initial in a circle, with the status dot over its bottom trailing corner.
            Item {
                id: avatar
                width: 24
                height: 24
                Accessible.ignored: true
                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    opacity: row.modelData.hasLeft ? 0.5 : 1
                    color: list.theme.cardBackground
                    border.width: 1
                    border.color: list.theme.controlBoundary
                    Text {
                        anchors.centerIn: parent
                        // A whole first letter, with as many combining marks as the name
                        // gave it: they stack above the line, through the rows above.
                        clip: true
                        text: row.modelData.initial
                        font: list.font("ui", 11, 500)
                        color: list.theme.textPrimary
                    }
                }
                Rectangle {
                    objectName: "sessionMemberDot"
                    visible: !row.modelData.hasLeft
                    width: 10
                    height: 10
                    radius: 5
                    x: avatar.width + 2 - width
                    y: avatar.height + 2 - height
                    color: list.theme.background
                    Rectangle {
                        anchors.centerIn: parent
                        width: 7
                        height: 7
                        radius: 3.5
                        color: row.modelData.isAway ? list.theme.warningText : list.theme.accent
                    }
                }
            }

            Column {
                id: lines
                x: avatar.width + 8
                width: row.width - x - (marks.width > 0 ? marks.width + 8 : 0)
                spacing: 1
                Accessible.ignored: true
                Text {
                    objectName: "sessionMemberName"
                    width: parent.width
                    text: row.modelData.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    clip: true
                    font: list.font("ui", 12, 500)
                    color: list.theme.textPrimary
                }
                Text {
                    objectName: "sessionMemberDetail"
                    width: parent.width
                    text: row.modelData.detail
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    maximumLineCount: 2
                    clip: true
                    font: list.font("ui", 11, 400)
                    color: row.modelData.isAway ? list.theme.warningText : list.theme.textSecondaryStrong
                }
            }

            Row {
                id: marks
                anchors.right: parent.right
                y: 2
                spacing: 4
                Accessible.ignored: true
                SessionSymbol {
                    visible: row.modelData.showsVideo
                    glyph: "video"
                    color: list.theme.textSecondaryStrong
                }
                SessionSymbol {
                    visible: row.modelData.showsPublic
                    glyph: "people"
                    color: list.theme.textSecondaryStrong
                }
            }
        }
    }
}
