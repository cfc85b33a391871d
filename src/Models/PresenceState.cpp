/*
 * Filters the recorded break end; one equal to `now` counts as over.
 */
#include "Models/PresenceState.h"

std::optional<QDateTime> PresenceState::breakEnd(const QDateTime &now) const
{
    if (pomoId || !breakEndsAt || !(*breakEndsAt > now))
        return std::nullopt;
    return breakEndsAt;
}
