/*
 * Holds the single notifier, created when shared() is first called.
 */
#include "UI/Theme/ThemeNotifier.h"

ThemeNotifier &ThemeNotifier::shared()
{
    static ThemeNotifier notifier;
    return notifier;
}
