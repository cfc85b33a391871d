#pragma once

#include "UI/Theme/ColorPalette.h"
#include "Platform/Desktop/ColorScheme.h"

#include <QColor>

class QPalette;

// Whether the dark or the light palette is in force, and the one process-wide current
// theme. Main thread only.
struct AppTheme {
    bool isDark = true;
    ColorPalette palette = ColorPalette::palette(true);

    explicit AppTheme(bool dark)
        : isDark(dark)
        , palette(ColorPalette::palette(dark))
    {
    }

    // The theme for the desktop's appearance: its colour-scheme preference when it states
    // one, else the lightness of the widget palette's window colour.
    static AppTheme forAppearance(ColorScheme scheme, const QPalette &palette);

    // Dark until something sets it.
    static AppTheme current();
    static void setCurrent(const AppTheme &theme);

    QColor background() const { return palette.background; }
    QColor textPrimary() const { return palette.textPrimary; }
    QColor textSecondary() const { return palette.textSecondary; }

    friend bool operator==(const AppTheme &, const AppTheme &) = default;

private:
    static AppTheme &storage();
};
