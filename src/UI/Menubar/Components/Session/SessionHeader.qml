import QtQuick
import QtQuick.Templates as T

// The header of the running session and of the break: the product word, END and the
// menu button.
Item {
    id: header

    // A MenubarQmlTheme.
    required property QtObject theme
    // What END is called for a screen reader; its visible title stays "END".
    property string endSpokenLabel: ""

    signal endClicked()
    signal menuTapped()

    implicitWidth: word.implicitWidth + trailing.implicitWidth
    implicitHeight: Math.max(word.implicitHeight, trailing.implicitHeight)

    function font(size, weight, spacing, display) {
        const f = display ? theme.displayFont(size, weight, false) : theme.uiFont(size, weight);
        f.letterSpacing = spacing;
        return f;
    }

    Text {
        id: word
        anchors.verticalCenter: parent.verticalCenter
        text: qsTr("wendelbrook")
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        font: header.font(13, 400, -0.13, true)
        color: header.theme.textSecondaryStrong
    }

    Row {
        id: trailing
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        PanelAbstractButton {
            id: endButton
            objectName: "endButton"
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("END")
            Accessible.role: Accessible.Button
            Accessible.name: header.endSpokenLabel
            onClicked: header.endClicked()
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            contentItem: Text {
                text: endButton.text
                font: header.font(11, 600, 0.44, false)
                color: header.theme.accentText
            }
            background: null
        }

        // The chevron takes only its 8 × 4 in the row, centred on END; its click target
        // reaches beyond.
        PanelMenuButton {
            objectName: "sessionMenuButton"
            anchors.verticalCenter: parent.verticalCenter
            theme: header.theme
            onClicked: header.menuTapped()
        }
    }
}
