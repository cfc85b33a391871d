import QtQuick
import QtQuick.Templates as T

// A push button of the dropdown, built on the controls' templates rather than a style: the
// first open then loads no style's plugins and components, and the dropdown looks the same
// whatever style the desktop asks Qt Quick for. Sized as the default style sized its buttons,
// and drawn as its text alone unless a view gives it a content and a background; a button
// without a background still shows where the keyboard is.
T.Button {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    padding: 4
    spacing: 6

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.palette.buttonText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.ignored: true
    }

    background: Rectangle {
        visible: control.visualFocus || control.down
        radius: 4
        color: control.down ? Qt.rgba(0.5, 0.5, 0.5, 0.15) : "transparent"
        border.width: control.visualFocus ? 1 : 0
        border.color: control.palette.highlight
    }
}
