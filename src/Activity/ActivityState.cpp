/*
 * Converts activity states to text and back; the parser compares with the writer's own output, so
 * both share one spelling and case matters.
 */
#include "Activity/ActivityState.h"

QString activityStateText(ActivityState state)
{
    switch (state) {
    case ActivityState::Active:
        return QStringLiteral("active");
    case ActivityState::Idle:
        return QStringLiteral("idle");
    case ActivityState::Away:
        return QStringLiteral("away");
    }
    // Reached just by a value outside the enumerators.
    return QStringLiteral("active");
}

std::optional<ActivityState> activityStateFromText(const QString &text)
{
    for (const ActivityState state : {ActivityState::Active, ActivityState::Idle, ActivityState::Away}) {
        if (text == activityStateText(state))
            return state;
    }
    return std::nullopt;
}
