pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Wendelbrook.Models

// The small downward chevron at the end of the dropdown's section headers. It takes only
// the chevron's 8 by 4 in its row, so the header lays out as if it were a glyph, while
// the whole 24 by 24 square around it takes the click.
Button {
    id: root
    objectName: "panelMenuButton"

    // A MenubarQmlTheme.
    required property QtObject theme

    PanelMenuButtonContent {
        id: content
    }

    implicitWidth: 8
    implicitHeight: 4
    padding: 0
    flat: true
    hoverEnabled: false
    background: null
    Accessible.role: Accessible.Button
    Accessible.name: content.accessibleName

    containmentMask: QtObject {
        function contains(point: point): bool {
            return point.x >= -8 && point.x < 16 && point.y >= -10 && point.y < 14
        }
    }

    // An open V: the top corners to the middle of the bottom edge.
    contentItem: Canvas {
        id: chevron
        objectName: "chevron"
        implicitWidth: 8
        implicitHeight: 4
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

    // Keyboard users see where they are; the pointer gets no hover look.
    Rectangle {
        x: -8
        y: -10
        width: 24
        height: 24
        radius: 6
        color: "transparent"
        border.width: 1
        border.color: root.theme.accentOutline
        visible: root.visualFocus
    }
}
