import QtQuick
import Qt5Compat.GraphicalEffects

// The mask of a RoundedClip where the scene graph runs shaders, in a file of its own so that
// the effects module, and the shader compiler it brings, is loaded only there. It is the
// clip's layer effect: its source is the layer, whose item gives the outline's radius.
OpacityMask {
    id: mask
    maskSource: Rectangle {
        width: mask.width
        height: mask.height
        radius: mask.source && mask.source.sourceItem ? mask.source.sourceItem.radius : 0
    }
}
