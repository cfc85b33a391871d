#include "UI/Theme/AppTheme.h"

#include <QPalette>

AppTheme AppTheme::forAppearance(ColorScheme scheme, const QPalette &palette)
{
    switch (scheme) {
    case ColorScheme::PreferDark:
        return AppTheme(true);
    case ColorScheme::PreferLight:
        return AppTheme(false);
    case ColorScheme::NoPreference:
        break;
    }
    // Without a stated preference, a dark window colour is what a dark desktop theme
    // leaves behind in the palette.
    return AppTheme(palette.color(QPalette::Active, QPalette::Window).lightness() < 128);
}

AppTheme &AppTheme::storage()
{
    static AppTheme theme(true);
    return theme;
}

AppTheme AppTheme::current()
{
    return storage();
}

void AppTheme::setCurrent(const AppTheme &theme)
{
    storage() = theme;
}
