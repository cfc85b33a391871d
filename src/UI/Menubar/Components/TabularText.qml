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
    readonly property var runs: line.theme.digitRuns(line.text)

    Accessible.role: Accessible.StaticText
    Accessible.name: line.text

    // One cell per run, kept while the number of runs stays: a countdown's tick changes the
    // texts of its cells, it does not make new ones.
    Repeater {
        model: line.runs.length
        Text {
            id: cell
            required property int index
            // A cell past the end reads empty until the repeater lets it go.
            readonly property var run: cell.index < line.runs.length ? line.runs[cell.index]
                                                                     : ({ text: "", digit: false })
            width: cell.run.digit ? line.digitWidth : implicitWidth
            horizontalAlignment: cell.run.digit ? Text.AlignHCenter : Text.AlignLeft
            text: cell.run.text
            textFormat: Text.PlainText
            font: line.font
            color: line.color
            Accessible.ignored: true
        }
    }
}
