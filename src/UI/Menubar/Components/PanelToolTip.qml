import QtQuick
import QtQuick.Templates as T

// A tip drawn here rather than by a style, which the controls' ToolTip would load: the card's
// colours and a hairline border, the text wrapped where the window is narrow. Centred above
// what it is declared in; the popup's margins keep it inside the window.
T.ToolTip {
    id: tip
    // A MenubarQmlTheme; null: plain colours.
    property QtObject theme

    x: parent ? (parent.width - implicitWidth) / 2 : 0
    y: -implicitHeight - 3
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    margins: 6
    padding: 6
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent
    contentItem: Text {
        text: tip.text
        font: tip.theme ? tip.theme.uiFont(11, 400) : Qt.font({ pixelSize: 11 })
        wrapMode: Text.Wrap
        color: tip.theme ? tip.theme.textPrimary : "black"
    }
    background: Rectangle {
        radius: 4
        color: tip.theme ? tip.theme.cardBackground : "white"
        border.color: tip.theme ? tip.theme.controlBoundary : "gray"
    }
}
