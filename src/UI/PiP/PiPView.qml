import QtQuick
import QtQuick.Templates as T
import Wendelbrook.Models

// The picture-in-picture panel's content in the presenter's mode: the expanded tiles with
// the hover bar and the own camera, the collapsed column of faces, or the hidden edge tab.
// Its implicit size is the panel's size; it is computed from the parts' own sizes so that
// it is right at once, before any positioner has run. Drags are the window's.
Item {
    id: view
    objectName: "pipView"

    // A PiPViewContent.
    required property QtObject content
    // A MenubarQmlTheme.
    required property QtObject theme
    // A PiPQmlStyle.
    required property QtObject pipStyle

    readonly property real tilesHeight: {
        var total = 0
        var count = tileRepeater.count + view.content.tileCount * 0
        for (var i = 0; i < count; ++i) {
            var item = tileRepeater.itemAt(i)
            if (item)
                total += item.implicitHeight
        }
        return total + 4 * Math.max(0, count - 1)
    }
    readonly property real expandedHeight: 8 + (view.content.showsOwnTile ? 120 : tilesHeight)
    readonly property real collapsedWidth: 8 + Math.max(view.content.tileCount > 0 ? 48 : 0, 34, youCaption.implicitWidth,
                                                        view.content.hovering ? 22 : 0)
    readonly property real collapsedHeight: 12 + (view.content.hovering ? 28 : 0) + view.content.tileCount * 54
                                            + 34 + 2 + youCaption.implicitHeight

    implicitWidth: view.content.isHidden ? 26 : (view.content.isExpanded ? 168 : collapsedWidth)
    implicitHeight: view.content.isHidden ? 92 : (view.content.isExpanded ? expandedHeight : collapsedHeight)

    HoverHandler {
        onHoveredChanged: view.content.hovering = hovered
    }

    // The window's own outline: square where nothing composites, since the clear corners
    // of the window would be black on screen.
    component PanelShape: Rectangle {
        anchors.fill: parent
        color: view.pipStyle.pipFill
        border.width: 1
        border.color: view.pipStyle.panelBorder
    }

    // A whole area that is one button, drawn by the view: no hover of its own (the panel's
    // hover shows the bar), never focused, spoken under its text.
    component AreaButton: T.AbstractButton {
        hoverEnabled: false
        focusPolicy: Qt.NoFocus
        Accessible.role: Accessible.Button
        Accessible.name: text
    }

    component RoundButton: PiPRoundButton {
        theme: view.theme
        pipStyle: view.pipStyle
    }

    component HoverBar: Item {
        objectName: "pipHoverBar"
        height: 32
        Rectangle {
            objectName: "pipPill"
            visible: view.content.pillText !== ""
            x: 5
            anchors.verticalCenter: parent.verticalCenter
            width: pillText.implicitWidth + 14
            height: pillText.implicitHeight + 6
            radius: height / 2
            color: view.pipStyle.overlayFill
            Text {
                id: pillText
                objectName: "pipPillText"
                anchors.centerIn: parent
                text: view.content.pillText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                color: "white"
                font: view.theme.uiFont(11, 600)
            }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 5
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            RoundButton {
                objectName: "pipCameraButton"
                symbol: view.content.cameraSymbol
                label: view.content.cameraLabel
                onActivated: view.content.toggleCamera()
            }
            RoundButton {
                objectName: "pipShrinkButton"
                symbol: view.content.shrinkSymbol
                label: view.content.shrinkLabel
                onActivated: view.content.shrink()
            }
            RoundButton {
                objectName: "pipHideButton"
                symbol: view.content.hideSymbol
                label: view.content.hideLabel
                onActivated: view.content.hide()
            }
        }
    }

    // The own camera, mirrored with "You", or the camera-off placeholder that starts it.
    component OwnVideo: Item {
        id: ownVideo
        property real tagPadding
        Rectangle {
            anchors.fill: parent
            visible: view.content.showsOwnVideo
            color: "transparent"
            VideoTrackView {
                objectName: "pipOwnVideo"
                anchors.fill: parent
                track: view.content.ownTrack
                mirrored: true
            }
            PiPTag {
                objectName: "pipYouTag"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: ownVideo.tagPadding
                text: view.content.youText
                theme: view.theme
                pipStyle: view.pipStyle
            }
        }
        AreaButton {
            objectName: "pipCameraOff"
            anchors.fill: parent
            visible: !view.content.showsOwnVideo
            text: view.content.startVideoLabel
            onClicked: view.content.toggleCamera()
            background: Rectangle {
                color: view.pipStyle.cameraOffFill
            }
            contentItem: Item {
                Column {
                    anchors.centerIn: parent
                    spacing: 2
                    SymbolIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 12
                        height: 12
                        name: view.content.cameraOffSymbol
                        color: "white"
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: view.content.cameraOffText
                        textFormat: Text.PlainText
                        color: "white"
                        font: view.theme.uiFont(10, 600)
                    }
                }
            }
        }
    }

    Item {
        objectName: "pipExpanded"
        anchors.fill: parent
        visible: view.content.isExpanded

        PanelShape { radius: view.pipStyle.composited ? 14 : 0 }

        Column {
            x: 4
            y: 4
            spacing: 4

            Item {
                objectName: "pipOwnTile"
                visible: view.content.showsOwnTile
                width: 160
                height: 120
                RoundedClip {
                    anchors.fill: parent
                    radius: 10
                    OwnVideo {
                        anchors.fill: parent
                        tagPadding: 6
                    }
                }
                HoverBar {
                    width: parent.width
                    visible: view.content.hovering
                }
            }

            Repeater {
                id: tileRepeater
                model: view.content.tiles
                delegate: Item {
                    id: tile
                    objectName: "pipTile"
                    required property string tileId
                    required property string name
                    required property bool isPublic
                    required property string spokenLabel
                    required property QtObject track
                    required property bool showsConsent
                    required property bool offersNotNow
                    required property string consentMessage
                    required property bool isFirst
                    required property bool isLast

                    width: 160
                    implicitHeight: 120 + (showsConsent ? 4 + consentCard.implicitHeight : 0)
                    height: implicitHeight

                    PiPTileView {
                        objectName: "pipTileView"
                        width: 160
                        height: 120
                        name: tile.name
                        isPublic: tile.isPublic
                        showsName: view.content.hovering
                        spokenLabel: tile.spokenLabel
                        track: tile.track
                        theme: view.theme
                        pipStyle: view.pipStyle
                    }
                    HoverBar {
                        width: 160
                        visible: tile.isFirst && view.content.hovering
                    }
                    Rectangle {
                        objectName: "pipOwnInset"
                        visible: tile.isLast
                        x: 160 - 6 - width
                        y: 120 - 6 - height
                        width: 64
                        height: 48
                        radius: 7
                        color: "transparent"
                        RoundedClip {
                            anchors.fill: parent
                            radius: 7
                            OwnVideo {
                                anchors.fill: parent
                                tagPadding: 3
                            }
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 7
                            color: "transparent"
                            border.width: 1
                            border.color: view.pipStyle.insetBorder
                        }
                    }
                    PiPConsentCard {
                        id: consentCard
                        objectName: "pipConsentCard"
                        visible: tile.showsConsent
                        y: 124
                        width: 160
                        message: tile.consentMessage
                        offersNotNow: tile.offersNotNow
                        theme: view.theme
                        pipStyle: view.pipStyle
                        onSendRequested: view.content.sendVideo(tile.tileId)
                        onHoldRequested: view.content.holdVideo(tile.tileId)
                    }
                }
            }
        }
    }

    Item {
        objectName: "pipCollapsed"
        anchors.fill: parent
        visible: view.content.isCollapsed

        PanelShape { radius: view.pipStyle.composited ? 28 : 0 }

        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 6
            spacing: 6

            RoundButton {
                objectName: "pipExpandButton"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: view.content.hovering
                symbol: view.content.expandSymbol
                label: view.content.expandLabel
                onActivated: view.content.expand()
            }
            Repeater {
                model: view.content.tiles
                delegate: AreaButton {
                    id: face
                    objectName: "pipFace"
                    required property string name
                    required property QtObject track
                    readonly property real radius: 24
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 48
                    height: 48
                    text: face.name
                    onClicked: view.content.expand()
                    // The circle takes the clicks, not the square around it.
                    containmentMask: QtObject {
                        function contains(point: point): bool {
                            return Math.hypot(point.x - face.width / 2, point.y - face.height / 2) <= face.radius
                        }
                    }
                    // Not drawn under a picture, as under a tile's.
                    background: Rectangle {
                        objectName: "pipFaceBackground"
                        visible: !faceVideo.showing
                        radius: face.radius
                        color: view.pipStyle.videoBackground
                    }
                    contentItem: RoundedClip {
                        radius: face.radius
                        VideoTrackView {
                            id: faceVideo
                            anchors.fill: parent
                            track: face.track
                        }
                    }
                }
            }
            Column {
                objectName: "pipOwnFace"
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 2
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 34
                    height: 34
                    radius: 17
                    color: view.content.showsOwnVideo ? view.pipStyle.videoBackground : view.pipStyle.cameraOffFill
                    // The own video itself is not spoken; its stand-in is.
                    Accessible.role: Accessible.Graphic
                    Accessible.name: view.content.cameraOffText
                    Accessible.ignored: view.content.showsOwnVideo
                    RoundedClip {
                        anchors.fill: parent
                        radius: 17
                        visible: view.content.showsOwnVideo
                        VideoTrackView {
                            anchors.fill: parent
                            track: view.content.ownTrack
                            mirrored: true
                        }
                    }
                    SymbolIcon {
                        anchors.centerIn: parent
                        visible: !view.content.showsOwnVideo
                        width: 11
                        height: 11
                        name: view.content.cameraOffSymbol
                        color: "white"
                    }
                }
                Text {
                    id: youCaption
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: view.content.youText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    textFormat: Text.PlainText
                    color: view.theme.textPrimary
                    font: view.theme.uiFont(10, 600)
                }
            }
        }
    }

    AreaButton {
        objectName: "pipTab"
        width: 26
        height: 92
        visible: view.content.isHidden
        clip: true
        text: view.content.expandLabel
        onClicked: view.content.expand()

        // Only the corners facing into the screen are round: the others lie outside.
        background: Item {
            Rectangle {
                x: view.content.tabOnLeft ? -12 : 0
                width: 38
                height: 92
                radius: view.pipStyle.composited ? 12 : 0
                color: view.pipStyle.pipFill
            }
        }
        contentItem: Item {
            Column {
                anchors.centerIn: parent
                spacing: 6
                SymbolIcon {
                    objectName: "pipTabChevron"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 11
                    height: 11
                    name: view.content.tabChevron
                    color: view.theme.textPrimary
                }
                SymbolIcon {
                    objectName: "pipTabSymbol"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 11
                    height: 11
                    name: view.content.tabSymbol
                    color: view.theme.textPrimary
                }
                Text {
                    objectName: "pipTabCount"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: view.content.tabCount !== ""
                    text: view.content.tabCount
                    textFormat: Text.PlainText
                    color: view.theme.textPrimary
                    font: view.theme.uiFont(10, 600)
                }
            }
        }
    }
}
