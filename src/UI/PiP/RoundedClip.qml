import QtQuick
import Qt5Compat.GraphicalEffects

// Clips what it holds to a rounded rectangle, a circle when the radius is half the side.
// The software renderer runs no shader effects: there video inside rounds itself to this
// outline (VideoFramePainter looks for `clipsRound`), and other contents keep square
// corners.
Item {
    id: root
    property real radius
    readonly property bool clipsRound: true
    clip: true
    layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
    layer.effect: OpacityMask {
        maskSource: Rectangle {
            width: root.width
            height: root.height
            radius: root.radius
        }
    }
}
