#pragma once

#include "Platform/Desktop/ColorScheme.h"

#include <QObject>
#include <QPalette>

#include <functional>

class ColorSchemePortal;

// Keeps AppTheme::current() in step with the desktop: sets it from the colour-scheme
// preference (or, without one, from the palette) and posts the theme-change signal each
// time the darkness changes. Main thread only.
class ThemeFollower : public QObject {
    Q_OBJECT
public:
    using PaletteSource = std::function<QPalette()>;

    // The default palette source is the application's palette.
    explicit ThemeFollower(ColorSchemePortal &portal, PaletteSource palette = {}, QObject *parent = nullptr);

    // Sets the current theme from what is known now, without posting: nothing is on
    // screen yet at launch.
    void applyAtLaunch();

private:
    void follow(ColorScheme scheme);

    ColorSchemePortal &m_portal;
    PaletteSource m_palette;
};
