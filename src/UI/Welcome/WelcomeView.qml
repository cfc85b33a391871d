import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendelbrook.Models

// The welcome window's content: the drawn tray strip with our icon, what the application
// is, whether the user is signed in, the hidden-icon help, "Don't show again" and the
// primary button. Every text comes from the model.
Rectangle {
    id: root
    objectName: "welcomeView"

    // A WelcomeModel.
    required property QtObject model
    // A MenubarQmlTheme.
    required property QtObject theme

    width: 380
    height: column.implicitHeight + 24 + 40
    color: theme.background
    focus: true

    function ui(size, weight) {
        const face = root.theme.uiFont(size, weight);
        return Qt.font({ family: face.family, weight: face.weight, pixelSize: size });
    }

    Keys.onReturnPressed: root.model.primary()
    Keys.onEnterPressed: root.model.primary()

    ColumnLayout {
        id: column
        x: 24
        y: 40
        width: root.width - 48
        spacing: 16

        // The right end of a tray strip, our icon with an arrow under it.
        Rectangle {
            id: illustration
            objectName: "illustration"
            Layout.fillWidth: true
            Layout.preferredHeight: 50
            radius: 8
            color: root.theme.cardBackground
            clip: true
            Accessible.role: Accessible.Graphic
            Accessible.name: root.model.illustrationLabel

            Rectangle {
                id: strip
                width: parent.width
                height: 26
                color: Qt.rgba(root.theme.textPrimary.r, root.theme.textPrimary.g, root.theme.textPrimary.b, 0.06)

                Row {
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 16

                    Item {
                        width: 28
                        height: 22
                        anchors.verticalCenter: parent.verticalCenter
                        Rectangle {
                            id: logoMark
                            objectName: "logoMark"
                            width: 28
                            height: 22
                            radius: 5
                            anchors.centerIn: parent
                            opacity: root.model.logoOpacity
                            color: Qt.rgba(root.theme.brandPrimary.r, root.theme.brandPrimary.g, root.theme.brandPrimary.b, 0.18)
                            border.width: 1
                            border.color: root.theme.accentOutline
                            Image {
                                anchors.centerIn: parent
                                width: 16
                                height: 16
                                fillMode: Image.PreserveAspectFit
                                source: "image://welcome/logo"
                                cache: false
                                smooth: true
                            }
                        }
                        // The arrow under the mark, pointing up at it; not dimmed with it.
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            anchors.top: parent.bottom
                            anchors.topMargin: 4
                            text: "\u2191"
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: root.theme.accentText
                        }
                    }
                    // Wi-Fi, battery and switches stand-ins: small marks in the text colour.
                    Repeater {
                        model: 3
                        Rectangle {
                            required property int index
                            anchors.verticalCenter: parent.verticalCenter
                            width: index === 1 ? 18 : 12
                            height: index === 1 ? 9 : 12
                            radius: index === 0 ? 6 : 2
                            color: "transparent"
                            border.width: 1.5
                            border.color: Qt.rgba(root.theme.textPrimary.r, root.theme.textPrimary.g, root.theme.textPrimary.b, 0.75)
                        }
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Thu 23 Oct 09:41"
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: Qt.rgba(root.theme.textPrimary.r, root.theme.textPrimary.g, root.theme.textPrimary.b, 0.75)
                    }
                }
            }
            // The left of the picture fades in over its first 18 %.
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0.0; color: root.theme.background }
                    GradientStop { position: 0.18; color: "transparent" }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8

            Text {
                objectName: "welcomeTitle"
                Layout.fillWidth: true
                text: root.model.title
                wrapMode: Text.WordWrap
                color: root.theme.textPrimary
                font: {
                    const face = root.theme.displayFont(20, 600);
                    return Qt.font({ family: face.family, weight: face.weight, pixelSize: 20 });
                }
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                objectName: "welcomeExplanation"
                Layout.fillWidth: true
                text: root.model.explanation
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                wrapMode: Text.WordWrap
                color: root.theme.textSecondaryStrong
                font: root.ui(13, 400)
            }
            Text {
                objectName: "welcomeStatus"
                Layout.fillWidth: true
                text: root.model.statusText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                wrapMode: Text.WordWrap
                color: root.theme.textSecondaryStrong
                font: root.ui(13, 400)
            }
            Text {
                objectName: "welcomeHelp"
                Layout.fillWidth: true
                visible: root.model.isIconHelpShown
                text: root.model.helpText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                wrapMode: Text.WordWrap
                color: root.theme.warningText
                font: root.ui(13, 400)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            CheckBox {
                id: hiddenBox
                objectName: "hiddenOnLaunch"
                text: root.model.checkboxText
                font: root.ui(13, 400)
                SwitchSetting.value: root.model.isHiddenOnLaunch
                SwitchSetting.onRequested: on => root.model.isHiddenOnLaunch = on
                Accessible.name: text
                // Drawn in the window's colours: the style's own box takes the desktop's
                // widget palette, a white square on the dark window.
                indicator: Rectangle {
                    x: hiddenBox.leftPadding
                    y: hiddenBox.topPadding + (hiddenBox.availableHeight - height) / 2
                    implicitWidth: 14
                    implicitHeight: 14
                    radius: 3
                    color: hiddenBox.checked ? root.theme.accentFill : root.theme.inputBackground
                    border.width: hiddenBox.visualFocus ? 2 : 1
                    border.color: hiddenBox.visualFocus ? root.theme.accentOutline
                                  : hiddenBox.checked ? root.theme.accentFill : root.theme.controlBoundary

                    SessionSymbol {
                        anchors.centerIn: parent
                        width: 10
                        height: 10
                        glyph: "checkmark"
                        color: root.theme.actionText
                        visible: hiddenBox.checked
                    }
                }
                contentItem: Text {
                    leftPadding: hiddenBox.indicator.width + hiddenBox.spacing
                    text: hiddenBox.text
                    font: hiddenBox.font
                    color: root.theme.textSecondaryStrong
                    verticalAlignment: Text.AlignVCenter
                }
            }
            Item { Layout.fillWidth: true }
            Button {
                id: primaryButton
                objectName: "primaryButton"
                text: root.model.primaryTitle
                font: root.ui(13, 500)
                leftPadding: 16
                rightPadding: 16
                topPadding: 7
                bottomPadding: 7
                onClicked: root.model.primary()
                Accessible.name: text
                contentItem: Text {
                    text: primaryButton.text
                    font: primaryButton.font
                    color: root.theme.raised
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: 8
                    color: root.theme.accentFill
                    opacity: primaryButton.down ? 0.85 : 1
                }
            }
        }
    }
}
