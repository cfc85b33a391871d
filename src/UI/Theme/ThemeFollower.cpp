/*
 * Turns the portal's colour scheme and a palette into the current theme, at launch and on each
 * change the portal signals.
 */
#include "UI/Theme/ThemeFollower.h"

#include "Platform/Desktop/ColorSchemePortal.h"
#include "UI/Theme/AppTheme.h"
#include "UI/Theme/ThemeNotifier.h"

#include <QGuiApplication>

ThemeFollower::ThemeFollower(ColorSchemePortal &portal, PaletteSource palette, QObject *parent)
    : QObject(parent)
    , m_portal(portal)
    , m_palette(palette ? std::move(palette) : PaletteSource([] { return QGuiApplication::palette(); }))
{
    connect(&m_portal, &ColorSchemePortal::colorSchemeChanged, this, &ThemeFollower::follow);
}

void ThemeFollower::applyAtLaunch()
{
    AppTheme::setCurrent(AppTheme::forAppearance(m_portal.colorScheme(), m_palette()));
}

void ThemeFollower::follow(ColorScheme scheme)
{
    const AppTheme theme = AppTheme::forAppearance(scheme, m_palette());
    // A changed scheme can leave the darkness as it was, for example from no preference over a
    // dark palette to dark.
    if (theme.isDark == AppTheme::current().isDark)
        return;
    // Stored before posting, because listeners read the current theme when the signal arrives.
    AppTheme::setCurrent(theme);
    ThemeNotifier::shared().post();
}
