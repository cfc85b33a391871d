/*
 * Declares the object through which QML reads the theme. The properties are read-only, and all of
 * them but composited share the changed signal, so one emission makes every binding to them
 * evaluate again. composited has its own signal because compositing can start or stop without a
 * theme change. The invokable functions are not tracked that way: a binding that only calls them
 * runs again when its arguments change, not on changed.
 */
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QVariantList>

// The panels' colours and fonts for QML views, read from MenubarTheme and the design
// tokens. Views bind to the properties; after the app-wide theme change every binding
// reads again.
class MenubarQmlTheme : public QObject {
    Q_OBJECT
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor baseBackground READ baseBackground NOTIFY changed)
    Q_PROPERTY(QColor cardBackground READ cardBackground NOTIFY changed)
    Q_PROPERTY(QColor inputBackground READ inputBackground NOTIFY changed)
    Q_PROPERTY(QColor divider READ divider NOTIFY changed)
    Q_PROPERTY(QColor border READ border NOTIFY changed)
    Q_PROPERTY(QColor controlBoundary READ controlBoundary NOTIFY changed)
    Q_PROPERTY(QColor ringTrack READ ringTrack NOTIFY changed)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY changed)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY changed)
    Q_PROPERTY(QColor textSecondaryStrong READ textSecondaryStrong NOTIFY changed)
    Q_PROPERTY(QColor textFaint READ textFaint NOTIFY changed)
    Q_PROPERTY(QColor tokenPrimaryText READ tokenPrimaryText NOTIFY changed)
    Q_PROPERTY(QColor tokenSecondaryText READ tokenSecondaryText NOTIFY changed)
    Q_PROPERTY(QColor tokenTertiaryText READ tokenTertiaryText NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor accentFill READ accentFill NOTIFY changed)
    Q_PROPERTY(QColor accentText READ accentText NOTIFY changed)
    Q_PROPERTY(QColor accentOutline READ accentOutline NOTIFY changed)
    Q_PROPERTY(QColor actionText READ actionText NOTIFY changed)
    Q_PROPERTY(QColor destructiveText READ destructiveText NOTIFY changed)
    Q_PROPERTY(QColor warningText READ warningText NOTIFY changed)
    Q_PROPERTY(QColor settingsBackground READ settingsBackground NOTIFY changed)
    Q_PROPERTY(QColor settingsPrimaryText READ settingsPrimaryText NOTIFY changed)
    Q_PROPERTY(QColor settingsSecondaryText READ settingsSecondaryText NOTIFY changed)
    Q_PROPERTY(QColor settingsMutedText READ settingsMutedText NOTIFY changed)
    Q_PROPERTY(QColor settingsAccentText READ settingsAccentText NOTIFY changed)
    Q_PROPERTY(QColor settingsDestructiveText READ settingsDestructiveText NOTIFY changed)
    Q_PROPERTY(QColor settingsCardBorder READ settingsCardBorder NOTIFY changed)
    Q_PROPERTY(QColor settingsControlBorder READ settingsControlBorder NOTIFY changed)
    Q_PROPERTY(QColor settingsSwitchOff READ settingsSwitchOff NOTIFY changed)
    Q_PROPERTY(QColor settingsPositive READ settingsPositive NOTIFY changed)
    // Fixed colours: the same in both appearances.
    Q_PROPERTY(QColor brandPrimary READ brandPrimary NOTIFY changed)
    Q_PROPERTY(QColor brandTeal700 READ brandTeal700 NOTIFY changed)
    Q_PROPERTY(QColor darkCard READ darkCard NOTIFY changed)
    Q_PROPERTY(QColor raised READ raised NOTIFY changed)
    Q_PROPERTY(QColor borderDefault READ borderDefault NOTIFY changed)
    Q_PROPERTY(bool isDark READ isDark NOTIFY changed)
    // Whether the desktop composites a window's clear pixels; without it a floating card
    // fills its window, square (DesktopCompositor).
    Q_PROPERTY(bool composited READ composited NOTIFY compositedChanged)

public:
    // Values can be read straight after construction, before either signal has fired, because the
    // getters look them up live.
    explicit MenubarQmlTheme(QObject *parent = nullptr);

    // The returned colour is a snapshot. C++ code that stores one keeps the old appearance after
    // changed and has to call the getter again.
    QColor background() const;
    QColor baseBackground() const;
    QColor cardBackground() const;
    QColor inputBackground() const;
    QColor divider() const;
    // Comes from the same token as borderDefault(), so the two are equal.
    QColor border() const;
    QColor controlBoundary() const;
    QColor ringTrack() const;
    QColor textPrimary() const;
    QColor textSecondary() const;
    QColor textSecondaryStrong() const;
    QColor textFaint() const;
    // The three token texts are taken directly from the design tokens, whereas textPrimary() and
    // its siblings choose between a dark and a light shade of their own.
    QColor tokenPrimaryText() const;
    QColor tokenSecondaryText() const;
    QColor tokenTertiaryText() const;
    // Reads the same token as brandPrimary().
    QColor accent() const;
    // One teal for both appearances, unlike accentText(), which switches to a lighter teal when
    // the theme is dark.
    QColor accentFill() const;
    QColor accentText() const;
    QColor accentOutline() const;
    // The raised background token used as a text colour; WidgetPalette pairs it with accentFill()
    // for selected text.
    QColor actionText() const;
    QColor destructiveText() const;
    // Chooses between two semantic tokens: the warning colour itself when dark, its text variant
    // when light.
    QColor warningText() const;
    QColor settingsBackground() const;
    QColor settingsPrimaryText() const;
    QColor settingsSecondaryText() const;
    QColor settingsMutedText() const;
    QColor settingsAccentText() const;
    QColor settingsDestructiveText() const;
    // Black at alpha 15 of 255, about 6 percent, so the visible shade depends on what lies beneath
    // it.
    QColor settingsCardBorder() const;
    // Also translucent black, but at alpha 41, about 16 percent, which makes it the stronger of
    // the two edges.
    QColor settingsControlBorder() const;
    QColor settingsSwitchOff() const;
    QColor settingsPositive() const;
    QColor brandPrimary() const;
    QColor brandTeal700() const;
    QColor darkCard() const;
    QColor raised() const;
    QColor borderDefault() const;
    bool isDark() const;
    bool composited() const;

    // Sizes in points, weights as in CSS (400 regular, 600 semibold).
    Q_INVOKABLE QFont uiFont(double size, int cssWeight) const;
    // Also sets a monospace style hint, which guides Qt's choice of a substitute if the family
    // cannot be matched.
    Q_INVOKABLE QFont monoFont(double size, int cssWeight) const;
    // QML may leave out italic, since moc also exposes the shorter call for a default argument.
    Q_INVOKABLE QFont displayFont(double size, int cssWeight, bool italic = false) const;
    // A text in runs for digits of equal width (MenubarTheme::digitRuns): a list of
    // { text, digit } objects; and the width of a digit's cell in that font.
    Q_INVOKABLE QVariantList digitRuns(const QString &text) const;
    // Pass the font the runs are drawn in. The widest advance among 0 to 9 is rounded up, so 7.2
    // gives 8 and no digit is wider than its cell.
    Q_INVOKABLE double digitCellWidth(const QFont &font) const;

signals:
    // Carries no values: whoever receives it reads the getters again.
    void changed();
    void compositedChanged();
};
