import QtQuick

// The words of a row of the preferences, in the window's face and text colour.
Text {
    // A MenubarQmlTheme.
    required property QtObject theme

    font: theme.uiFont(13, 400)
    color: theme.settingsPrimaryText
    verticalAlignment: Text.AlignVCenter
}
