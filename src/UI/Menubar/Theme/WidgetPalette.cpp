/*
 * Builds a QPalette from the panel colours and keeps widget windows on it. follow applies the
 * palette at once, then connects the window to the theme signal, so each change builds a fresh
 * palette from the colours of that moment.
 */
#include "UI/Menubar/Theme/WidgetPalette.h"

#include "UI/Menubar/Theme/MenubarTheme.h"
#include "UI/Theme/ThemeNotifier.h"

#include <QWidget>

namespace {

// Dynamic property marking a window that is already connected.
constexpr const char *kFollowing = "wendelbrookFollowsTheme";

} // namespace

namespace WidgetPalette {

QPalette current()
{
    // The shades a style draws bevels and frames with (light, mid, dark, shadow) are made
    // from the button and window colours; the rest is the panels' own.
    QPalette palette(MenubarTheme::cardBackground(), MenubarTheme::background());
    const QColor text = MenubarTheme::textPrimary();
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText}) {
        palette.setColor(role, text);
    }
    palette.setColor(QPalette::Base, MenubarTheme::inputBackground());
    palette.setColor(QPalette::AlternateBase, MenubarTheme::cardBackground());
    palette.setColor(QPalette::ToolTipBase, MenubarTheme::inputBackground());
    palette.setColor(QPalette::Highlight, MenubarTheme::accentFill());
    palette.setColor(QPalette::HighlightedText, MenubarTheme::actionText());
    palette.setColor(QPalette::Link, MenubarTheme::accentText());
    palette.setColor(QPalette::LinkVisited, MenubarTheme::accentText());
    palette.setColor(QPalette::PlaceholderText, MenubarTheme::textFaint());
    // Has to come after the loop above: setColor without a group writes every group, the disabled
    // one included.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, MenubarTheme::textFaint());
    return palette;
}

void follow(QWidget &window)
{
    window.setPalette(current());
    // A repeated call still refreshes the palette but adds no second connection.
    if (window.property(kFollowing).toBool())
        return;
    window.setProperty(kFollowing, true);
    // The window is the connection's context object, so its destruction disconnects the lambda
    // before the captured reference can dangle.
    QObject::connect(&ThemeNotifier::shared(), &ThemeNotifier::themeDidChange, &window,
                     [&window] { window.setPalette(current()); });
}

} // namespace WidgetPalette
