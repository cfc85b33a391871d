#include "Models/Pomo.h"

#include <algorithm>

Pomo::Pomo(QString hostName, QString activity, double duration, std::optional<double> timeRemaining, QUuid id)
    : id(id)
    , hostName(std::move(hostName))
    , activity(std::move(activity))
    , totalDuration(duration)
    , timeRemaining(timeRemaining.value_or(duration))
{
}

void Pomo::tick(const QDateTime &now)
{
    if (endsAt) {
        timeRemaining = std::max(0.0, double(now.msecsTo(*endsAt)) / 1000.0);
        return;
    }
    // Deliberately not clamped: a pomo with half a second left reads -0.5 and is over.
    if (timeRemaining > 0)
        timeRemaining -= 1;
}
