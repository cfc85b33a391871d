pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Wendelbrook.Models

// "YOUR CIRCLE": up to three friends with what they are doing, the invitation to add
// some when there are none, the last privacy error and how many more are online. A
// joinable friend's row opens the join declaration; a secondary click offers hiding the
// user's presence from that friend.
Item {
    id: section
    objectName: "contactsListSection"

    // A MenubarViewModel.
    required property QtObject viewModel
    // A MenubarQmlTheme.
    required property QtObject theme
    // The log-in prompt is showing: no invitation then.
    property bool logInPromptShown: false

    readonly property ContactsListContent content: content

    ContactsListContent {
        id: content
        viewModel: section.viewModel
        logInPromptShown: section.logInPromptShown
        // Ticks only while someone can see it. The dropdown is "presented" from the moment
        // it is placed to show, so the rows are up to date when it is measured.
        onScreen: section.visible && section.Window.window !== null
                  && (section.Window.window.visible || section.Window.window.presented === true)
    }

    implicitWidth: 260
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 6

        T.Label {
            objectName: "circleHeading"
            text: content.heading
            font.family: section.theme.uiFont(10, 600).family
            font.pixelSize: 10
            font.weight: Font.DemiBold
            font.letterSpacing: 0.8
            color: section.theme.textSecondaryStrong
            SpokenRole.role: Accessible.Heading
            Accessible.name: text
        }

        Rectangle {
            objectName: "emptyStateCard"
            Layout.fillWidth: true
            visible: content.showsEmptyCard
            implicitHeight: emptyRow.implicitHeight + 14
            radius: 8
            color: section.theme.cardBackground
            RowLayout {
                id: emptyRow
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                T.Label {
                    Layout.fillWidth: true
                    text: content.emptyText
                    wrapMode: Text.Wrap
                    font: section.theme.uiFont(11, 400)
                    color: section.theme.textSecondaryStrong
                }
                PanelButton {
                    objectName: "addPeopleButton"
                    text: content.addPeopleText
                    flat: true
                    padding: 0
                    background: null
                    font: section.theme.uiFont(11, 600)
                    palette.buttonText: section.theme.accentText
                    Accessible.name: text
                    onClicked: content.addPeople()
                }
            }
        }

        ModelRows {
            id: rows
            objectName: "contactRows"
            Layout.fillWidth: true
            spacing: column.spacing
            model: content.rows
            delegate: ContactRowItem {
                width: rows.width
                theme: section.theme
                joinText: content.joinText
                onJoinTapped: (contactId) => content.join(contactId)
                onMenuRequested: (contactId) => content.openPrivacyMenu(contactId)
            }
        }

        T.Label {
            objectName: "privacyError"
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            visible: text.length > 0
            text: content.privacyError
            wrapMode: Text.Wrap
            font: section.theme.uiFont(11, 400)
            color: section.theme.textSecondaryStrong
        }

        T.Label {
            objectName: "othersOnline"
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            visible: text.length > 0
            text: content.othersOnlineText
            font: section.theme.uiFont(11, 400)
            color: section.theme.textSecondaryStrong
        }
    }

    component ContactRowItem: PanelAbstractButton {
        id: row
        // The row's values, from ContactRowsModel's roles: they change in place, and a
        // countdown's tick changes only its text.
        required property string contactId
        required property string name
        required property string statusText
        required property bool namePrimary
        required property string timeLeft
        required property bool canJoin
        required property string mark
        required property real ringFraction
        required property string accessibleName
        required property int spokenRole
        required property QtObject theme
        required property string joinText
        signal joinTapped(string contactId)
        signal menuRequested(string contactId)

        objectName: "contactRow_" + row.contactId
        leftPadding: 10
        rightPadding: 10
        topPadding: 7
        bottomPadding: 7
        focusPolicy: row.canJoin ? Qt.StrongFocus : Qt.NoFocus
        // A row that cannot be joined is read as text, without a press.
        SpokenRole.role: row.spokenRole
        Accessible.name: row.accessibleName
        onClicked: row.joinTapped(row.contactId)
        Keys.onReturnPressed: row.joinTapped(row.contactId)

        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: row.menuRequested(row.contactId)
        }

        background: Rectangle {
            radius: 8
            color: row.theme.cardBackground
            border.width: row.visualFocus ? 1 : 0
            border.color: row.theme.accentOutline
        }

        contentItem: RowLayout {
            id: rowContent
            spacing: 10

            StatusMark {
                mark: row.mark
                fraction: row.ringFraction
                theme: row.theme
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                T.Label {
                    objectName: "contactName"
                    // The row is read as one element, under its spoken label.
                    Accessible.ignored: true
                    Layout.fillWidth: true
                    text: row.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    // Presence keeps combining marks, any number of them on one letter:
                    // they stack above the line, through the rows above.
                    clip: true
                    font: row.theme.uiFont(12, 500)
                    color: row.namePrimary ? row.theme.textPrimary : row.theme.textSecondaryStrong
                }
                T.Label {
                    objectName: "contactStatus"
                    Accessible.ignored: true
                    Layout.fillWidth: true
                    text: row.statusText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    clip: true
                    font: row.theme.uiFont(11, 400)
                    color: row.theme.textSecondaryStrong
                }
            }
            TabularText {
                objectName: "contactTimeLeft"
                Accessible.ignored: true
                visible: text.length > 0
                theme: row.theme
                text: row.timeLeft
                font: row.theme.uiFont(11, 400)
                color: row.theme.textSecondaryStrong
            }
            T.Label {
                objectName: "contactJoin"
                Accessible.ignored: true
                visible: row.canJoin
                text: row.joinText
                font: row.theme.uiFont(11, 600)
                color: row.theme.accentText
            }
        }
    }

    // Dashed circle: offline; plain circle: online but not focusing; ring: focusing, the
    // arc showing the share of the session still to run.
    component StatusMark: Canvas {
        id: mark
        required property string mark
        required property real fraction
        required property QtObject theme
        objectName: "statusMark"
        implicitWidth: 12
        implicitHeight: 12
        Layout.preferredWidth: 12
        Layout.preferredHeight: 12
        readonly property var look: [mark.mark, mark.fraction, mark.theme.ringTrack, mark.theme.controlBoundary,
                                     mark.theme.brandPrimary]
        onLookChanged: requestPaint()
        onPaint: {
            const context = getContext("2d")
            context.reset()
            context.lineCap = "butt"
            const ring = mark.mark === "ring"
            // Lines are centred on the outline, inside the 12 by 12 frame.
            const width = ring ? 2 : 1.5
            const radius = 6 - width / 2
            context.lineWidth = width
            context.strokeStyle = ring ? mark.theme.ringTrack : mark.theme.controlBoundary
            if (mark.mark === "dashed")
                context.setLineDash([2, 2])
            context.beginPath()
            context.arc(6, 6, radius, 0, 2 * Math.PI)
            context.stroke()
            if (!ring || mark.fraction <= 0)
                return
            context.setLineDash([])
            context.strokeStyle = mark.theme.brandPrimary
            context.beginPath()
            // From the top, clockwise.
            context.arc(6, 6, radius, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * mark.fraction, false)
            context.stroke()
        }
    }
}
