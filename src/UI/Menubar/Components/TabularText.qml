pragma ComponentBehavior: Bound
import QtQuick

// One line of text whose digits keep their places as it changes ("12:34 left" ticking
// down): each digit centred in a cell of the same width, the other characters as set.
// The theme splits the text (MenubarQmlTheme.digitRuns); spoken as one text.
Row {
    id: line

    // A MenubarQmlTheme.
    required property QtObject theme
    property string text: ""
    property font font
    property color color

    readonly property real digitWidth: line.theme.digitCellWidth(line.font)

    Accessible.role: Accessible.StaticText
    Accessible.name: line.text

    Repeater {
        model: line.theme.digitRuns(line.text)
        Text {
            required property var modelData
            width: modelData.digit ? line.digitWidth : implicitWidth
            horizontalAlignment: modelData.digit ? Text.AlignHCenter : Text.AlignLeft
            text: modelData.text
            textFormat: Text.PlainText
            font: line.font
            color: line.color
            Accessible.ignored: true
        }
    }
}
