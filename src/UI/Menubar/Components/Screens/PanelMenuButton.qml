pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Wendelbrook.Models

// The small downward chevron at the end of the dropdown's section headers. It takes only
// the chevron's 8 by 4 in its row, so the header lays out as if it were a glyph, while
// the button around it is the whole 24 by 24 square that takes the click: a screen reader
// finds the button where the pointer does.
Item {
    id: root
    objectName: "panelMenuButton"

    // A MenubarQmlTheme.
    required property QtObject theme

    signal clicked()

    PanelMenuButtonContent {
        id: content
    }

    implicitWidth: 8
    implicitHeight: 4

    PanelButton {
        id: target
        objectName: "menuButtonTarget"
        x: (root.width - width) / 2
        y: (root.height - height) / 2
        width: 24
        height: 24
        padding: 0
        flat: true
        hoverEnabled: false
        background: null
        Accessible.role: Accessible.Button
        Accessible.name: content.accessibleName
        onClicked: root.clicked()

        // An open V: the top corners to the middle of the bottom edge.
        contentItem: Item {
            Canvas {
                id: chevron
                objectName: "chevron"
                x: (parent.width - width) / 2
                y: (parent.height - height) / 2
                width: 8
                height: 4
                readonly property color colour: root.theme.textSecondaryStrong
                onColourChanged: requestPaint()
                onPaint: {
                    const context = getContext("2d")
                    context.reset()
                    context.strokeStyle = chevron.colour
                    context.lineWidth = 1.25
                    context.lineCap = "butt"
                    context.lineJoin = "miter"
                    context.miterLimit = 10
                    context.beginPath()
                    context.moveTo(0, 0)
                    context.lineTo(4, 4)
                    context.lineTo(8, 0)
                    context.stroke()
                }
            }
        }

        // Keyboard users see where they are; the pointer gets no hover look.
        Rectangle {
            anchors.fill: parent
            radius: 6
            color: "transparent"
            border.width: 1
            border.color: root.theme.accentOutline
            visible: target.visualFocus
        }
    }
}
