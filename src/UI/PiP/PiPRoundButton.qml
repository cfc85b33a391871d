import QtQuick
import QtQuick.Templates as T
import Wendelbrook.Models

// A small round symbol button laid over video; its label is both its tooltip and its
// spoken name.
Item {
    id: root
    property string symbol
    property string label
    property QtObject theme
    property QtObject pipStyle
    signal activated()
    implicitWidth: 22
    implicitHeight: 22

    T.AbstractButton {
        id: button
        objectName: "pipRoundButtonControl"
        anchors.fill: parent
        hoverEnabled: true
        focusPolicy: Qt.NoFocus
        text: root.label
        Accessible.role: Accessible.Button
        Accessible.name: root.label
        onClicked: root.activated()
        background: Rectangle {
            radius: width / 2
            color: root.pipStyle ? root.pipStyle.overlayFill : "transparent"
        }
        contentItem: Item {
            SymbolIcon {
                anchors.centerIn: parent
                width: 13
                height: 13
                name: root.symbol
                color: "white"
            }
        }
        // Its own tip rather than the controls' one, which would load a style to draw it.
        T.ToolTip {
            id: tip
            objectName: "pipRoundButtonTip"
            text: root.label
            visible: button.hovered && root.label.length > 0
            delay: 600
            x: (parent.width - implicitWidth) / 2
            y: -implicitHeight - 3
            implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                    contentWidth + leftPadding + rightPadding)
            implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                     contentHeight + topPadding + bottomPadding)
            margins: 6
            padding: 6
            closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
                         | T.Popup.CloseOnReleaseOutsideParent
            contentItem: Text {
                text: tip.text
                font: root.theme ? root.theme.uiFont(11, 400) : Qt.font({ pixelSize: 11 })
                color: root.theme ? root.theme.textPrimary : "black"
            }
            background: Rectangle {
                radius: 4
                color: root.theme ? root.theme.cardBackground : "white"
                border.color: root.theme ? root.theme.controlBoundary : "gray"
            }
        }
    }
}
