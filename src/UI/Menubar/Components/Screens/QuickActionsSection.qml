import QtQuick

// Stand-in until this view is built: it keeps the panel's layout loadable.
Item {
    id: root
    objectName: "quickActionsSection"

    // A MenubarViewModel.
    required property QtObject viewModel
    // A MenubarQmlTheme.
    required property QtObject theme

    // The preferred session length, seconds.
    property real pomoDuration: 1500
    implicitWidth: 260
    implicitHeight: 24
}
