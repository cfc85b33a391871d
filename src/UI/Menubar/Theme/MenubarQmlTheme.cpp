#include "UI/Menubar/Theme/MenubarQmlTheme.h"

#include "UI/Menubar/Theme/MenubarTheme.h"
#include "UI/Theme/DesignTokens.h"
#include "UI/Theme/ThemeNotifier.h"

MenubarQmlTheme::MenubarQmlTheme(QObject *parent)
    : QObject(parent)
{
    connect(&ThemeNotifier::shared(), &ThemeNotifier::themeDidChange, this, &MenubarQmlTheme::changed);
}

QColor MenubarQmlTheme::background() const { return MenubarTheme::background(); }
QColor MenubarQmlTheme::cardBackground() const { return MenubarTheme::cardBackground(); }
QColor MenubarQmlTheme::textPrimary() const { return MenubarTheme::textPrimary(); }
QColor MenubarQmlTheme::textSecondaryStrong() const { return MenubarTheme::textSecondaryStrong(); }
QColor MenubarQmlTheme::accentText() const { return MenubarTheme::accentText(); }
QColor MenubarQmlTheme::brandPrimary() const { return DesignTokens::Color::Brand::primary(); }

QFont MenubarQmlTheme::uiFont(double size, int cssWeight) const
{
    return MenubarTheme::uiFont(size, cssWeight);
}

QFont MenubarQmlTheme::monoFont(double size, int cssWeight) const
{
    return MenubarTheme::monoFont(size, cssWeight);
}
