import QtQuick
import QtQuick.Controls

// Stand-in until this view is built: the chevron that opens the menu screen.
Button {
    id: root
    objectName: "panelMenuButton"

    // A MenubarQmlTheme.
    required property QtObject theme

    flat: true
    text: "\u2304"
}
