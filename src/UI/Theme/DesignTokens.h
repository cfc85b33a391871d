#pragma once

#include <QColor>

// The fixed base colours of the visual identity, all sRGB. Palettes and panel themes are
// built from these; views read the palettes, not the tokens.
namespace DesignTokens::Color {

namespace Background {
inline QColor base()
{
    return QColor::fromRgb(0xF8F7F5);
}
inline QColor dark()
{
    return QColor::fromRgb(0x141210);
}
inline QColor raised()
{
    return QColor::fromRgb(0xFFFFFF);
}
inline QColor sunken()
{
    return QColor::fromRgb(0xF0EEEA);
}
} // namespace Background

namespace Border {
// "default" is a keyword here.
inline QColor standard()
{
    return QColor::fromRgb(0xE8E5E0);
}
} // namespace Border

namespace Brand {
inline QColor primary()
{
    return QColor::fromRgb(0x0D9488);
}
} // namespace Brand

namespace Semantic {
inline QColor warning()
{
    return QColor::fromRgb(0xD4872B);
}
inline QColor warningText()
{
    return QColor::fromRgb(0xB45309);
}
} // namespace Semantic

namespace Text {
inline QColor primary()
{
    return QColor::fromRgb(0x1A1918);
}
inline QColor secondary()
{
    return QColor::fromRgb(0x6B6661);
}
inline QColor tertiary()
{
    return QColor::fromRgb(0x9C9690);
}
} // namespace Text

} // namespace DesignTokens::Color
