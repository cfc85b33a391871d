#pragma once

#include <QString>

#include <optional>

// What the user is doing, as far as input tells: active, idle after 5 minutes without
// input, away after 15 minutes or once the machine sleeps.
enum class ActivityState { Active, Idle, Away };

// "active", "idle", "away".
QString activityStateText(ActivityState state);
// Nothing for any other text.
std::optional<ActivityState> activityStateFromText(const QString &text);
