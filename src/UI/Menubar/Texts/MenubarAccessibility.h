#pragma once

#include <QString>

#include <cstdint>

// The spoken texts shared by the tray item, the dropdown and the preferences window: fixed
// labels, and the rules that turn fractions and seconds into words. Pure; any thread.
namespace MenubarAccessibility {

inline constexpr auto timerLabel = "Session time left";
inline constexpr auto objectiveFieldLabel = "What are you working on?";
inline constexpr auto editTaskLabel = "Edit task";
inline constexpr auto completedTimeLabel = "Session time";
inline constexpr auto sessionsTodayLabel = "Sessions today";

// 0.125 → "13 percent"; halves round away from zero; no clamping. A value that is not
// finite, or whose percentage does not fit 64 bits, reads "0 percent".
QString percentValue(double fraction);
// 125 → "2 minutes 5 seconds"; no hours; anything below one second → "0 seconds".
QString spokenDuration(std::int64_t seconds);
// 1500 → "Starts a 25 minute session" (the unit stays singular).
QString startButtonHint(double durationSeconds);

} // namespace MenubarAccessibility
