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
        RotationAnimator on rotation {
            running: spinner.running
            from: 0
            to: 360
            duration: 800
            loops: Animation.Infinite
        }
    }
}
