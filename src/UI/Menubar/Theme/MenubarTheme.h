#pragma once

#include <QColor>
#include <QFont>
#include <QString>

// Colours, fonts and metrics of the panels. The appearance-dependent colours follow
// AppTheme::current() at the moment they are read, so a view drawn again after the
// theme-change signal shows the new appearance. Main thread only.
namespace MenubarTheme {

QColor background();
QColor baseBackground();
QColor cardBackground();
QColor inputBackground();
QColor divider();
QColor border();
QColor controlBoundary();
QColor ringTrack();
QColor textPrimary();
QColor textSecondary();
QColor textSecondaryStrong();
QColor textFaint();
QColor tokenPrimaryText();
QColor tokenSecondaryText();
QColor tokenTertiaryText();
QColor accent();
QColor accentFill();
QColor accentText();
QColor accentOutline();
QColor actionText();
QColor destructiveText();
QColor warningText();

// The preferences window is always light, so these do not follow the theme.
QColor settingsBackground();
QColor settingsPrimaryText();
QColor settingsSecondaryText();
QColor settingsMutedText();
QColor settingsAccentText();
QColor settingsDestructiveText();

// The tray icon's colour during a break. It depends on the appearance of the surface the
// icon is drawn on (the desktop's panel), not on the current theme.
QColor trayBreak(bool drawnOnDarkSurface);

inline constexpr double windowWidth = 300;
inline constexpr double sessionEndWidth = 280;
inline constexpr double panelInlinePadding = 20;
inline constexpr double panelRadius = 14;
inline constexpr double preferenceRowHeight = 40;

// The first family of a CSS font-family list, unquoted.
QString familyName(const QString &cssFontList);
QString uiFamilyName();
QString displayFamilyName();
QString monoFamilyName();

// The Qt weight for a CSS weight: 300, 500, 600 and 700 have their own, everything else is
// regular.
QFont::Weight fontWeight(int cssWeight);

// Fixed sizes in logical pixels (the design's points): these fonts do not follow the
// desktop's text scaling.
QFont uiFont(double size, int cssWeight);
QFont monoFont(double size, int cssWeight);
QFont displayFont(double size, int cssWeight, bool italic = false);

} // namespace MenubarTheme
