#pragma once

#include <QColor>

// The seven colour roles of one appearance.
struct ColorPalette {
    QColor active;
    QColor background;
    QColor destructive;
    QColor primary;
    QColor primaryDark;
    QColor textPrimary;
    QColor textSecondary;

    static const ColorPalette &palette(bool isDark);

    friend bool operator==(const ColorPalette &, const ColorPalette &) = default;
};
