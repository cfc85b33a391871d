#pragma once

#include <QColor>
#include <QFont>
#include <QList>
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
// The controls' own colours there: a card's and a control's edge, a switch that is off, and the
// mark of a signed-in account.
QColor settingsCardBorder();
QColor settingsControlBorder();
QColor settingsSwitchOff();
QColor settingsPositive();

// The tray icon's colour during a break. It depends on the appearance of the surface the
// icon is drawn on (the desktop's panel), not on the current theme.
QColor trayBreak(bool drawnOnDarkSurface);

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

// Makes the first text in these fonts cheaper: Qt's font database read and each font's
// engine made (fontconfig's match for it), nothing shaped or drawn, so no glyph is kept
// for text never shown. For fonts a view will draw in, done while nobody waits. The fonts
// are all made before the call, so their families are registered before the first engine:
// registering a family later empties Qt's font cache.
void prepareFonts(const QList<QFont> &fonts);

// Digits that keep their places (a time ticking by) in the UI face. Instrument Sans draws
// proportional digits by default and Qt 6.4 cannot turn on its tabular figures (QFont has
// no OpenType feature settings before 6.6), so such text is set in runs: each digit alone,
// centred in a cell as wide as the face's widest digit, and the other characters together.
struct TextRun {
    QString text;
    bool digit = false;
    friend bool operator==(const TextRun &, const TextRun &) = default;
};
QList<TextRun> digitRuns(const QString &text);
double digitCellWidth(const QFont &font);

} // namespace MenubarTheme
