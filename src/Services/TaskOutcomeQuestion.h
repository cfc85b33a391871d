#pragma once

#include "Services/SessionOutboxPomoRef.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The open "did you get it done?" question about one pomo.
struct TaskOutcomeQuestion {
    SessionOutboxPomoRef pomo = SessionOutboxPomoRef::client(QUuid());
    // Normalised: never empty, at most PomoManager::kTaskLabelLimit characters.
    QString label;
    // Wall clock.
    QDateTime askedAt;
    // The pomo's end, handed through to the outcome event.
    std::optional<QDateTime> endsAt;

    friend bool operator==(const TaskOutcomeQuestion &, const TaskOutcomeQuestion &) = default;
};
