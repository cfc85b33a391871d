/*
 * Answers QML reads of the panels' colours and fonts by asking MenubarTheme, DesignTokens or
 * AppTheme at the moment of the call; the object stores no copy of its own. The constructor relays
 * two outside signals, and these are what make bindings read again: a theme change reaches the
 * colours and isDark, a compositor change reaches composited alone. The font and digit functions
 * are plain calls taking QML's own arguments.
 */
#include "UI/Menubar/Theme/MenubarQmlTheme.h"

#include "Platform/Desktop/DesktopCompositor.h"
#include "UI/Menubar/Theme/MenubarTheme.h"
#include "UI/Theme/AppTheme.h"
#include "UI/Theme/DesignTokens.h"
#include "UI/Theme/ThemeNotifier.h"

MenubarQmlTheme::MenubarQmlTheme(QObject *parent)
    : QObject(parent)
{
    // Signal connected straight to signal: themeDidChange comes out as changed. The sources are
    // shared objects, and Qt drops both connections when this object is destroyed.
    connect(&ThemeNotifier::shared(), &ThemeNotifier::themeDidChange, this, &MenubarQmlTheme::changed);
    connect(&DesktopCompositor::shared(), &DesktopCompositor::activeChanged, this, &MenubarQmlTheme::compositedChanged);
}

bool MenubarQmlTheme::composited() const
{
    return DesktopCompositor::shared().isActive();
}

// A fixed dark shade in the dark appearance; in the light one, the same token that raised()
// returns.
QColor MenubarQmlTheme::background() const
{
    return MenubarTheme::background();
}
QColor MenubarQmlTheme::baseBackground() const
{
    return MenubarTheme::baseBackground();
}
QColor MenubarQmlTheme::cardBackground() const
{
    return MenubarTheme::cardBackground();
}
QColor MenubarQmlTheme::inputBackground() const
{
    return MenubarTheme::inputBackground();
}
QColor MenubarQmlTheme::divider() const
{
    return MenubarTheme::divider();
}
QColor MenubarQmlTheme::border() const
{
    return MenubarTheme::border();
}
QColor MenubarQmlTheme::controlBoundary() const
{
    return MenubarTheme::controlBoundary();
}
QColor MenubarQmlTheme::ringTrack() const
{
    return MenubarTheme::ringTrack();
}
QColor MenubarQmlTheme::textPrimary() const
{
    return MenubarTheme::textPrimary();
}
QColor MenubarQmlTheme::textSecondary() const
{
    return MenubarTheme::textSecondary();
}
QColor MenubarQmlTheme::textSecondaryStrong() const
{
    return MenubarTheme::textSecondaryStrong();
}
QColor MenubarQmlTheme::textFaint() const
{
    return MenubarTheme::textFaint();
}
QColor MenubarQmlTheme::tokenPrimaryText() const
{
    return MenubarTheme::tokenPrimaryText();
}
QColor MenubarQmlTheme::tokenSecondaryText() const
{
    return MenubarTheme::tokenSecondaryText();
}
QColor MenubarQmlTheme::tokenTertiaryText() const
{
    return MenubarTheme::tokenTertiaryText();
}
QColor MenubarQmlTheme::accent() const
{
    return MenubarTheme::accent();
}
QColor MenubarQmlTheme::accentFill() const
{
    return MenubarTheme::accentFill();
}
QColor MenubarQmlTheme::accentText() const
{
    return MenubarTheme::accentText();
}
QColor MenubarQmlTheme::accentOutline() const
{
    return MenubarTheme::accentOutline();
}
QColor MenubarQmlTheme::actionText() const
{
    return MenubarTheme::actionText();
}
QColor MenubarQmlTheme::destructiveText() const
{
    return MenubarTheme::destructiveText();
}
QColor MenubarQmlTheme::warningText() const
{
    return MenubarTheme::warningText();
}
QColor MenubarQmlTheme::settingsBackground() const
{
    return MenubarTheme::settingsBackground();
}
QColor MenubarQmlTheme::settingsPrimaryText() const
{
    return MenubarTheme::settingsPrimaryText();
}
QColor MenubarQmlTheme::settingsSecondaryText() const
{
    return MenubarTheme::settingsSecondaryText();
}
QColor MenubarQmlTheme::settingsMutedText() const
{
    return MenubarTheme::settingsMutedText();
}
QColor MenubarQmlTheme::settingsAccentText() const
{
    return MenubarTheme::settingsAccentText();
}
QColor MenubarQmlTheme::settingsDestructiveText() const
{
    return MenubarTheme::settingsDestructiveText();
}
QColor MenubarQmlTheme::settingsCardBorder() const
{
    return MenubarTheme::settingsCardBorder();
}
QColor MenubarQmlTheme::settingsControlBorder() const
{
    return MenubarTheme::settingsControlBorder();
}
QColor MenubarQmlTheme::settingsSwitchOff() const
{
    return MenubarTheme::settingsSwitchOff();
}
QColor MenubarQmlTheme::settingsPositive() const
{
    return MenubarTheme::settingsPositive();
}
QColor MenubarQmlTheme::brandPrimary() const
{
    return DesignTokens::Color::Brand::primary();
}
// The same value as the teal MenubarTheme uses for accentFill(), 0x0F766E: 0x0F is 15, 0x76 is 118
// and 0x6E is 110. They are separate literals, so changing one alone makes them differ.
QColor MenubarQmlTheme::brandTeal700() const
{
    return QColor::fromRgb(15, 118, 110);
}
// 44, 41, 36 is 0x2C2924, the shade cardBackground() has in the dark appearance, returned here in
// the light one as well.
QColor MenubarQmlTheme::darkCard() const
{
    return QColor::fromRgb(44, 41, 36);
}
QColor MenubarQmlTheme::raised() const
{
    return DesignTokens::Color::Background::raised();
}
QColor MenubarQmlTheme::borderDefault() const
{
    return DesignTokens::Color::Border::standard();
}
bool MenubarQmlTheme::isDark() const
{
    return AppTheme::current().isDark;
}

// The size ends up as a whole number of pixels, at least 1: 12.5 becomes 13 and 0 becomes 1.
QFont MenubarQmlTheme::uiFont(double size, int cssWeight) const
{
    return MenubarTheme::uiFont(size, cssWeight);
}

QFont MenubarQmlTheme::monoFont(double size, int cssWeight) const
{
    return MenubarTheme::monoFont(size, cssWeight);
}

QFont MenubarQmlTheme::displayFont(double size, int cssWeight, bool italic) const
{
    return MenubarTheme::displayFont(size, cssWeight, italic);
}

// Each digit is a run of its own, while neighbouring other characters share one: "12:05 min" gives
// "1", "2", ":", "0", "5" and " min". Empty text gives an empty list.
QVariantList MenubarQmlTheme::digitRuns(const QString &text) const
{
    QVariantList runs;
    // TextRun is a plain C++ struct, so each run is copied into a map whose keys, text and digit,
    // are the names QML reads. Renaming a key breaks the views that use it.
    for (const MenubarTheme::TextRun &run : MenubarTheme::digitRuns(text))
        runs.append(QVariantMap{{QStringLiteral("text"), run.text}, {QStringLiteral("digit"), run.digit}});
    return runs;
}

double MenubarQmlTheme::digitCellWidth(const QFont &font) const
{
    return MenubarTheme::digitCellWidth(font);
}
