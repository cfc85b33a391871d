import QtQuick
import QtQuick.Layouts

// A caption under a row of the preferences: small, secondary, wrapping rather than cut.
Text {
    // A MenubarQmlTheme.
    required property QtObject theme

    Layout.fillWidth: true
    wrapMode: Text.WordWrap
    font: theme.uiFont(11, 400)
    color: theme.settingsSecondaryText
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
