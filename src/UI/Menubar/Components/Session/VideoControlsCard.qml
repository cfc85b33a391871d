import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Wendelbrook.Models

// The running-session screen's video card: the camera switch, the public-space switch,
// the row that takes video back from another client and the camera's error. It takes no
// room at all while video is not offered for the shared session.
Item {
    id: root
    objectName: "videoControlsCard"

    // A VideoSession; null: nothing shows.
    property QtObject video: null
    // A MenubarQmlTheme.
    required property QtObject theme

    implicitWidth: 260
    implicitHeight: content.isShown ? 12 + card.height : 0
    visible: content.isShown

    VideoControlsCardContent {
        id: content
        video: root.video
    }

    component SwitchRow: RowLayout {
        id: row
        property string symbol
        property string title
        property string detail
        property bool isOn
        property bool isStarting
        property alias toggle: toggle
        property string detailName
        property string switchName
        property QtObject theme
        property string startingTitle
        signal flipped(bool on)

        spacing: 8
        Item {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 18
            Layout.preferredHeight: 16
            Accessible.ignored: true
            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 1
                width: 14
                height: 14
                name: row.symbol
                color: row.theme.textSecondaryStrong
            }
        }
        Column {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            spacing: 1
            Text {
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: row.theme.uiFont(12, 500)
                color: row.theme.textPrimary
                Accessible.ignored: true
            }
            Text {
                objectName: row.detailName
                width: parent.width
                text: row.detail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: row.theme.uiFont(11, 400)
                color: row.theme.textSecondaryStrong
                Accessible.ignored: true
            }
        }
        SpokeSpinner {
            id: spinner
            objectName: "videoStartingIndicator"
            visible: row.isStarting
            running: row.isStarting
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 15
            Layout.preferredHeight: 15
            spokeColor: row.theme.textSecondaryStrong
            Accessible.name: row.startingTitle
        }
        T.Switch {
            id: toggle
            objectName: row.switchName
            Layout.alignment: Qt.AlignTop
            implicitWidth: 26
            implicitHeight: 15
            padding: 0
            text: row.title
            focusPolicy: Qt.TabFocus
            Accessible.name: row.title
            Accessible.description: row.detail
            // The session decides; the switch shows what it says.
            SwitchSetting.value: row.isOn
            SwitchSetting.onRequested: on => row.flipped(on)
            contentItem: Item {}
            indicator: Rectangle {
                x: 0
                y: 0
                implicitWidth: 26
                implicitHeight: 15
                radius: height / 2
                color: toggle.checked ? row.theme.brandPrimary : row.theme.controlBoundary
                Rectangle {
                    width: 11
                    height: 11
                    radius: 5.5
                    y: 2
                    x: toggle.checked ? parent.width - width - 2 : 2
                    color: "white"
                }
            }
        }
    }

    Rectangle {
        id: card
        y: 12
        width: root.width
        height: rows.implicitHeight + 20
        radius: 8
        color: root.theme.cardBackground

        Column {
            id: rows
            x: 10
            y: 10
            width: card.width - 20
            spacing: 12

            SwitchRow {
                objectName: "videoCameraRow"
                width: rows.width
                theme: root.theme
                startingTitle: content.startingTitle
                symbol: "video"
                title: content.cameraTitle
                detail: content.cameraDetail
                detailName: "videoCameraDetail"
                switchName: "videoCameraSwitch"
                isOn: content.cameraSwitchOn
                isStarting: content.showsStarting
                onFlipped: on => content.setCameraOn(on)
            }
            SwitchRow {
                objectName: "videoPublicRow"
                width: rows.width
                theme: root.theme
                symbol: "person.2"
                title: content.publicTitle
                detail: content.publicDetail
                detailName: "videoPublicDetail"
                switchName: "videoPublicSwitch"
                isOn: content.publicSwitchOn
                isStarting: false
                onFlipped: on => content.setPublic(on)
            }
            RowLayout {
                objectName: "videoElsewhereRow"
                visible: content.showsElsewhere
                width: rows.width
                spacing: 8
                Text {
                    objectName: "videoElsewhereText"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignBaseline
                    text: content.elsewhereText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: root.theme.uiFont(11, 400)
                    color: root.theme.textSecondaryStrong
                }
                PanelAbstractButton {
                    id: useHere
                    objectName: "videoUseHereButton"
                    Layout.alignment: Qt.AlignBaseline
                    enabled: content.useHereEnabled
                    text: content.useHereTitle
                    leftPadding: 8
                    rightPadding: 8
                    topPadding: 3
                    bottomPadding: 3
                    opacity: enabled ? (pressed ? 0.8 : 1) : 0.45
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    onClicked: content.useVideoHere()
                    contentItem: Text {
                        text: useHere.text
                        textFormat: Text.PlainText
                        font: root.theme.uiFont(11, 500)
                        color: root.theme.textPrimary
                    }
                    background: Rectangle {
                        radius: 5
                        color: root.theme.inputBackground
                        border.width: 1
                        border.color: root.theme.controlBoundary
                    }
                }
            }
            Text {
                objectName: "videoErrorRow"
                visible: content.showsError
                width: rows.width
                text: content.errorText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: root.theme.uiFont(11, 400)
                color: root.theme.warningText
            }
        }
    }
}
