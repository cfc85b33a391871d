import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Wendelbrook.Models

// The dropdown's root: one card, shaped by the screen it shows, with the task question
// above the screen where it belongs. The panel window is transparent, so the card, its
// border and its shadow are all drawn here. A new theme version rebuilds everything
// below the root, so every view reads the theme afresh.
Item {
    id: root
    objectName: "menubarDropdownView"

    // A DropdownRootContent.
    required property QtObject content
    // A MenubarQmlTheme.
    required property QtObject theme
    // A SignInCardPresenter; null where sign-in is not offered from the panel.
    property QtObject signInPresenter: null
    // A VideoMemberMarks for the roster's video marks; null: no video.
    property QtObject videoMarks: null
    // The VideoSession of the running-session screen's video card.
    property QtObject video: null

    // Room around the card for its shadow; the same in every state, so the card does not
    // move inside the window when the screen changes. None without a compositor.
    readonly property int shadowSide: root.content.shadowSide
    readonly property int shadowTop: root.content.shadowTop
    readonly property int shadowBottom: root.content.shadowBottom

    implicitWidth: card.width + 2 * root.shadowSide
    implicitHeight: card.height + root.shadowTop + root.shadowBottom

    focus: true
    Keys.onReturnPressed: (event) => { event.accepted = root.content.pressReturn() }
    Keys.onEnterPressed: (event) => { event.accepted = root.content.pressReturn() }
    Keys.onEscapePressed: (event) => {
        const screen = body.item ? body.item.screenItem : null
        if (screen && typeof screen.handleEscape === "function" && screen.handleEscape()) {
            event.accepted = true
            return
        }
        event.accepted = root.content.pressEscape()
    }

    // A soft shadow drawn as stacked rounded rectangles: cheap, the same under every
    // scene-graph backend, and no texture of the card to redraw at each tick. Each is only a
    // ring whose hole lies under the opaque card, a few pixels inside its edge: it looks the
    // same as a filled one, and a frame blends six rings rather than six cards' worth of
    // pixels (which a desktop without a graphics processor does in software at every tick).
    Item {
        id: shadow
        objectName: "cardShadow"
        x: card.x
        y: card.y + root.content.shadowOffsetY
        width: card.width
        height: card.height
        readonly property int steps: 6
        readonly property int holeInset: Math.abs(root.content.shadowOffsetY) + 2
        Repeater {
            model: root.content.shadowOpacity > 0 ? shadow.steps : 0
            delegate: Rectangle {
                required property int index
                readonly property real spread: root.content.shadowBlur * (index + 1) / shadow.steps
                x: -spread
                y: -spread
                width: shadow.width + 2 * spread
                height: shadow.height + 2 * spread
                radius: root.content.cardRadius + spread
                color: "transparent"
                border.width: spread + shadow.holeInset
                border.color: Qt.rgba(0, 0, 0, root.content.shadowOpacity / shadow.steps)
            }
        }
    }

    Rectangle {
        id: card
        objectName: "dropdownCard"
        x: root.shadowSide
        y: root.shadowTop
        width: root.content.cardWidth
        height: body.item ? body.item.implicitHeight : 0
        radius: root.content.cardRadius
        color: root.theme[root.content.backgroundColorName]
        clip: true

        Loader {
            id: body
            width: parent.width
            sourceComponent: cardBody
            // A new theme version discards the views and the state they keep.
            readonly property int version: root.content.themeVersion
            onVersionChanged: {
                body.active = false
                body.active = true
            }
        }

        Rectangle {
            objectName: "cardBorder"
            anchors.fill: parent
            radius: parent.radius
            color: "transparent"
            border.width: root.content.borderWidth
            border.color: root.content.borderColorName.length > 0 ? root.theme[root.content.borderColorName]
                                                                  : "transparent"
            visible: root.content.borderWidth > 0
        }
    }

    Component {
        id: cardBody
        Column {
            property alias screenItem: screenLoader.item
            width: card.width

            Loader {
                objectName: "taskOutcomeSlot"
                width: parent.width
                // A Loader made inactive keeps the size of the item it had; on the screens
                // without the question the slot must take no room at all.
                height: item ? item.implicitHeight : 0
                active: root.content.taskOutcome !== null
                sourceComponent: TaskOutcomeCard {
                    prompt: root.content.taskOutcome
                    theme: root.theme
                    onAnswered: (achieved) => root.content.answerTask(achieved)
                    onSkipped: root.content.skipTask()
                }
            }

            Loader {
                id: screenLoader
                width: parent.width
                // The control that had the keyboard may have gone with the last screen;
                // Return and Escape must still reach the root. A screen with a field
                // takes the keyboard for it: the caret is there when the screen shows,
                // and the keys the field leaves alone travel up to the root.
                onLoaded: (item && item.keyboardTarget ? item.keyboardTarget : root).forceActiveFocus()
                sourceComponent: {
                    switch (root.content.screen) {
                    case "focusing": return focusingScreen
                    case "menu": return menuScreen
                    case "taskDeclaration": return taskDeclarationScreen
                    case "endSummary":
                    case "timeUp": return endScreen
                    default: return idleScreen
                    }
                }
            }
        }
    }

    Component {
        id: focusingScreen
        Item {
            objectName: "focusingScreen"
            implicitHeight: timer.implicitHeight + 18 + 16
            YourTimerSection {
                id: timer
                x: 20
                y: 18
                width: parent.width - 40
                viewModel: root.content.viewModel
                theme: root.theme
                videoMarks: root.videoMarks
                video: root.video
                onMenuTapped: root.content.showMenu()
            }
        }
    }

    Component {
        id: idleScreen
        Item {
            objectName: "idleScreen"
            implicitHeight: idleColumn.implicitHeight + 18 + 16
            Component.onCompleted: root.content.idleScreenAppeared()

            ColumnLayout {
                id: idleColumn
                x: 20
                y: 18
                width: parent.width - 40
                spacing: 14

                UpdateAvailableRow {
                    Layout.fillWidth: true
                    visible: root.content.showsUpdateRow
                    theme: root.theme
                    text: root.content.updateText
                    hint: root.content.updateHint
                    onClicked: root.content.updateTapped()
                }
                YourTimerSection {
                    Layout.fillWidth: true
                    viewModel: root.content.viewModel
                    theme: root.theme
                    videoMarks: root.videoMarks
                    video: root.video
                    onMenuTapped: root.content.showMenu()
                }
                Loader {
                    objectName: "signInStatusSlot"
                    Layout.fillWidth: true
                    active: root.signInPresenter !== null && root.content.showsSignInStatus
                    visible: active
                    sourceComponent: SignInCard {
                        presenter: root.signInPresenter
                        theme: root.theme
                    }
                }
                Rectangle {
                    objectName: "logInCard"
                    Layout.fillWidth: true
                    visible: root.content.showsLogInCard
                    implicitHeight: logInRow.implicitHeight + 14
                    radius: 8
                    color: root.theme.cardBackground
                    RowLayout {
                        id: logInRow
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        T.Label {
                            Layout.fillWidth: true
                            text: root.content.loggedOutText
                            font: root.theme.uiFont(11, 400)
                            color: root.theme.textSecondaryStrong
                        }
                        PanelButton {
                            objectName: "logInButton"
                            text: root.content.logInText
                            flat: true
                            padding: 0
                            background: null
                            font: root.theme.uiFont(11, 600)
                            palette.buttonText: root.theme.accentText
                            Accessible.name: text
                            onClicked: root.content.logIn()
                        }
                    }
                }
                PanelButton {
                    objectName: "startSessionButton"
                    Layout.fillWidth: true
                    visible: root.content.showsStartSession
                    text: root.content.startSessionText
                    topPadding: 11
                    bottomPadding: 11
                    font: root.theme.uiFont(13, 600)
                    Accessible.name: text
                    onClicked: root.content.showTaskDeclaration()
                    contentItem: T.Label {
                        Accessible.ignored: true
                        text: parent.text
                        font: parent.font
                        color: root.theme.actionText
                        horizontalAlignment: Text.AlignHCenter
                    }
                    background: Rectangle {
                        radius: 8
                        color: root.theme.accentFill
                        border.width: parent.visualFocus ? 1 : 0
                        border.color: root.theme.accentOutline
                    }
                }
                Loader {
                    objectName: "contactsSlot"
                    Layout.fillWidth: true
                    active: root.content.showsFriends
                    visible: active
                    sourceComponent: ContactsListSection {
                        viewModel: root.content.viewModel
                        theme: root.theme
                        logInPromptShown: root.content.logInPromptShown
                    }
                }
            }
        }
    }

    Component {
        id: menuScreen
        BottomNavigation {
            viewModel: root.content.viewModel
            theme: root.theme
            onDoneTapped: root.content.showIdle()
            onSettingsTapped: root.content.settingsTapped()
            onQuitConfirmed: root.content.quit()
        }
    }

    Component {
        id: taskDeclarationScreen
        Column {
            objectName: "taskDeclarationScreen"
            readonly property Item keyboardTarget: quickActions
            Item {
                width: 1
                height: 16
            }
            RowLayout {
                x: 20
                width: parent.width - 40
                T.Label {
                    text: root.content.headerTitle
                    font: root.theme.displayFont(16, 600)
                    color: root.theme.textPrimary
                    SpokenRole.role: Accessible.Heading
                }
                Item { Layout.fillWidth: true }
                PanelButton {
                    objectName: "declarationCancelButton"
                    text: root.content.cancelText
                    enabled: root.content.cancelEnabled
                    flat: true
                    padding: 0
                    background: null
                    font: root.theme.uiFont(13, 400)
                    palette.buttonText: root.theme.textSecondaryStrong
                    Accessible.name: text
                    onClicked: root.content.showIdle()
                }
            }
            QuickActionsSection {
                id: quickActions
                width: parent.width
                viewModel: root.content.viewModel
                theme: root.theme
                pomoDuration: root.content.pomoDuration
            }
        }
    }

    Component {
        id: endScreen
        SessionEndSection {
            id: ending
            viewModel: root.content.viewModel
            theme: root.theme
            // Its header's chevron, where it has one.
            Connections {
                target: ending
                ignoreUnknownSignals: true
                function onMenuTapped() { root.content.showMenu() }
            }
        }
    }
}
