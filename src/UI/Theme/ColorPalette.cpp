/*
 * Keeps the dark and the light colour set as two constants, built on the first call, and returns a
 * reference to one that stays valid until the process exits.
 */
#include "UI/Theme/ColorPalette.h"

#include "UI/Theme/DesignTokens.h"

using namespace DesignTokens::Color;

const ColorPalette &ColorPalette::palette(bool isDark)
{
    static const ColorPalette dark{
        .background = QColor::fromRgb(0x221F1A),
        .textPrimary = QColor::fromRgb(0xEDE9E2),
        .textSecondary = QColor::fromRgb(0x908C86),
    };
    static const ColorPalette light{
        .background = Background::raised(),
        .textPrimary = Text::primary(),
        .textSecondary = Text::tertiary(),
    };
    return isDark ? dark : light;
}
