import QtQuick
import QtQuick.Templates as T

// A button whose view draws it all, content and background, built on the controls' template
// rather than a style (see PanelButton): it takes the size of what it shows, as the styles'
// buttons do.
T.AbstractButton {
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
}
