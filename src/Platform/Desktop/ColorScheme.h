#pragma once

// The desktop's colour-scheme preference, as the settings portal reports it
// ("org.freedesktop.appearance" "color-scheme": 0, 1, 2).
enum class ColorScheme { NoPreference = 0, PreferDark = 1, PreferLight = 2 };
