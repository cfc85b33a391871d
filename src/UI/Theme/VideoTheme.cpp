/*
 * Picks one of four fills by darkness and transparency; with transparency reduced, the colour
 * stays fully opaque.
 */
#include "UI/Theme/VideoTheme.h"

#include "UI/Theme/AppTheme.h"

QColor VideoTheme::pipFill(bool reduceTransparency)
{
    const bool dark = AppTheme::current().isDark;
    if (reduceTransparency)
        return QColor::fromRgb(dark ? 0x2A2723 : 0xEFECE7);
    QColor color = QColor::fromRgb(dark ? 0x26231F : 0xF4F2EE);
    color.setAlphaF(dark ? 0.62f : 0.72f);
    return color;
}
