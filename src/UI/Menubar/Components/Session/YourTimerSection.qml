import QtQuick

// Stand-in until this view is built: it keeps the panel's layout loadable.
Item {
    id: root
    objectName: "yourTimerSection"

    // A MenubarViewModel.
    required property QtObject viewModel
    // A MenubarQmlTheme.
    required property QtObject theme

    signal menuTapped()
    implicitWidth: 260
    implicitHeight: 24
}
