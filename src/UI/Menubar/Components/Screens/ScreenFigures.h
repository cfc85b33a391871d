#pragma once

#include <QString>

#include <cstdint>

// How the task declaration and end screens count and speak a length of time: whole
// minutes, cut toward zero, and the words a screen reader says for them.
namespace ScreenFigures {

// Seconds to whole minutes, cut toward zero; 0 for a value with no whole-minute count in
// the signed 64-bit range (not finite, or too large), which no session ever has.
std::int64_t wholeMinutes(double seconds);

// "1 minute" for exactly one, else the number and " minutes" (so 0 gives "0 minutes").
QString spokenMinutes(std::int64_t minutes);

// QML elements have a spoken name and description but no spoken value, so a figure's
// label and value are read together as its name: "Session time, 25 minutes".
QString spokenName(const QString &label, const QString &value);

} // namespace ScreenFigures
