#include "UI/Theme/ColorPalette.h"

#include "UI/Theme/DesignTokens.h"

using namespace DesignTokens::Color;

const ColorPalette &ColorPalette::palette(bool isDark)
{
    static const ColorPalette dark{
        .active = Brand::primary(),
        .background = QColor::fromRgb(0x221F1A),
        .destructive = Semantic::error(),
        .primary = Brand::primary(),
        .primaryDark = Brand::primary(),
        .textPrimary = QColor::fromRgb(0xEDE9E2),
        .textSecondary = QColor::fromRgb(0x908C86),
    };
    static const ColorPalette light{
        .active = Brand::primary(),
        .background = Background::raised(),
        .destructive = Semantic::error(),
        .primary = Brand::primary(),
        .primaryDark = Brand::primary(),
        .textPrimary = Text::primary(),
        .textSecondary = Text::tertiary(),
    };
    return isDark ? dark : light;
}
