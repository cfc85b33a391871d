#pragma once

#include <QColor>

// The colour roles of one appearance.
struct ColorPalette {
    QColor background;
    QColor textPrimary;
    QColor textSecondary;

    static const ColorPalette &palette(bool isDark);

    friend bool operator==(const ColorPalette &, const ColorPalette &) = default;
};
