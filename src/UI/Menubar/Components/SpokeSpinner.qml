import QtQuick
import QtQuick.Templates as T

// A busy indicator of eight spokes fading round the circle, turned a spoke at a time. Built on
// the controls' template so that the dropdown loads no style for it.
T.BusyIndicator {
    id: spinner

    property color spokeColor: "grey"

    padding: 0
    contentItem: Item {
        id: spokes
        Repeater {
            model: 8
            Rectangle {
                required property int index
                x: spokes.width / 2 - width / 2
                y: 0
                width: 2
                height: spokes.height * 0.3
                radius: 1
                color: spinner.spokeColor
                opacity: 1 - index * 0.1
                transform: Rotation {
                    origin.x: 1
                    origin.y: spokes.height / 2
                    angle: -index * 45
                }
            }
        }
        // An animation, not an animator: an animator stopped while its window is hidden (the
        // dropdown closed while the camera starts) goes on turning, sixty times a second,
        // until the window is shown again. Nor does it turn where nobody sees it.
        RotationAnimation on rotation {
            running: spinner.running && spinner.visible && spinner.Window.window !== null
                     && spinner.Window.window.visible
            from: 0
            to: 360
            duration: 800
            loops: Animation.Infinite
        }
    }
}
