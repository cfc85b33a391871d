/*
 * Copies the preferences into a plain value, then derives each break from the number of completed
 * pomos. One length serves the local countdown, another, bounded one is reported to the service.
 */
#include "UI/Menubar/ViewModel/BreakSettings.h"

#include "Preferences/PreferencesManager.h"

#include <algorithm>
#include <cmath>
#include <limits>

BreakSettings BreakSettings::read(const PreferencesManager *preferences)
{
    BreakSettings settings;
    if (!preferences)
        return settings;
    settings.autoStartBreaks = preferences->autoStartBreaks();
    settings.autoStartNextPomo = preferences->autoStartNextPomo();
    settings.pomoDuration = preferences->pomoDuration();
    // Clamped before narrowing to int, and to at least 1 because it becomes a divisor.
    settings.pomosBeforeLongBreak =
        int(std::clamp<qint64>(preferences->pomosBeforeLongBreak(), 1, std::numeric_limits<int>::max()));
    settings.shortBreak = preferences->shortBreakDuration();
    settings.longBreak = preferences->longBreakDuration();
    return settings;
}

bool BreakSettings::isLongBreakAfter(int completedPomos) const
{
    // Zero is excluded since 0 % 4 is also 0; with 4, counts 4 and 8 qualify.
    return completedPomos > 0 && completedPomos % std::max(1, pomosBeforeLongBreak) == 0;
}

double BreakSettings::breakLength(int completedPomos) const
{
    const double length = isLongBreakAfter(completedPomos) ? longBreak : shortBreak;
    // An infinite setting cannot be counted down; it runs as long as the service allows.
    return std::isfinite(length) ? length : double(durationSeconds(completedPomos));
}

int BreakSettings::durationSeconds(int completedPomos) const
{
    const double length = isLongBreakAfter(completedPomos) ? longBreak : shortBreak;
    if (std::isnan(length))
        return 60;
    // A 20 second break is reported as 60, though breakLength still returns 20.
    return int(std::clamp(std::round(length), 60.0, 3600.0));
}
