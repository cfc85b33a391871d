import QtQuick

// The ring and the large countdown, read by a screen reader as one element with the time
// left as its value.
Row {
    id: countdown
    objectName: "sessionCountdown"

    // A MenubarQmlTheme.
    required property QtObject theme
    property real sweepDegrees: 0
    property string timeText: ""
    property string spokenLabel: ""
    property string spokenValue: ""

    spacing: 12

    Accessible.role: Accessible.StaticText
    Accessible.name: spokenLabel
    Accessible.description: spokenValue

    FocusProgressRing {
        anchors.verticalCenter: parent.verticalCenter
        theme: countdown.theme
        sweepDegrees: countdown.sweepDegrees
        Accessible.ignored: true
    }

    Text {
        objectName: "countdownText"
        anchors.verticalCenter: parent.verticalCenter
        text: countdown.timeText
        font: {
            const f = countdown.theme.monoFont(52, 300);
            f.letterSpacing = -2.08;
            return f;
        }
        color: countdown.theme.textPrimary
        Accessible.ignored: true
    }
}
