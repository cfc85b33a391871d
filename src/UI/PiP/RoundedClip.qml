import QtQuick

// Clips what it holds to a rounded rectangle, a circle when the radius is half the side.
// The software renderer runs no shader effects: there video inside rounds itself to this
// outline (VideoFramePainter looks for `clipsRound`), and other contents keep square
// corners.
Item {
    id: root
    property real radius
    readonly property bool clipsRound: true
    clip: true
    // Not before the window's scene graph says which it is (Unknown until then).
    layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software && GraphicsInfo.api !== GraphicsInfo.Unknown
    // Made only where it runs: loading the effects module costs megabytes, most of them
    // the tables of the shader compiler it links.
    layer.effect: layer.enabled ? Qt.createComponent("RoundedMask.qml") : null
}
