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
        PanelToolTip {
            objectName: "pipRoundButtonTip"
            theme: root.theme
            text: root.label
            visible: button.hovered && root.label.length > 0
            delay: 600
        }
    }
}
