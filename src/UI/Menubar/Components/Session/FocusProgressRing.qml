import QtQuick

// The small ring beside the large countdowns: the track, and over it the elapsed part of
// the period from 12 o'clock clockwise. Drawn from the value alone; nothing animates.
Item {
    id: ring
    objectName: "focusProgressRing"

    // A MenubarQmlTheme.
    required property QtObject theme
    // 0 to 360, computed by the section's content.
    property real sweepDegrees: 0

    readonly property real lineWidth: 2.5

    implicitWidth: 22
    implicitHeight: 22

    Canvas {
        id: canvas
        // Half of each stroke lies outside the 22 pt circle.
        anchors.centerIn: parent
        width: ring.width + ring.lineWidth
        height: ring.height + ring.lineWidth
        antialiasing: true

        onPaint: {
            const context = getContext("2d");
            context.reset();
            const centre = width / 2;
            const radius = ring.width / 2;
            context.lineWidth = ring.lineWidth;
            context.lineCap = "butt";
            context.beginPath();
            context.arc(centre, centre, radius, 0, 2 * Math.PI, false);
            context.strokeStyle = ring.theme.borderDefault;
            context.stroke();
            if (ring.sweepDegrees > 0) {
                const start = -Math.PI / 2;
                context.beginPath();
                context.arc(centre, centre, radius, start, start + ring.sweepDegrees * Math.PI / 180, false);
                context.strokeStyle = ring.theme.brandPrimary;
                context.stroke();
            }
        }
    }

    onSweepDegreesChanged: canvas.requestPaint()
    Connections {
        target: ring.theme
        function onChanged() { canvas.requestPaint(); }
    }
}
