/*
 * Applies the process-wide text, icon and accessibility settings in one call, for windows made
 * afterwards.
 */
#include "UI/Theme/WindowSetup.h"

#include "UI/Accessibility/QuickAccessibility.h"
#include "UI/Theme/AppIcon.h"
#include "UI/Theme/TextRendering.h"

#include <QGuiApplication>

void WindowSetup::configure()
{
    TextRendering::configure();
    QGuiApplication::setWindowIcon(AppIcon::shared());
    QuickAccessibility::install();
}
