import QtQuick
import Qt5Compat.GraphicalEffects

// Clips what it holds to a rounded rectangle, a circle when the radius is half the side.
// The software renderer runs no shader effects: there the contents keep square corners.
Item {
    id: root
    property real radius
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
