#pragma once

#include "Services/SessionOutboxPomoRef.h"
#include "Services/TaskOutcome.h"

#include <QDateTime>
#include <QUuid>

#include <optional>

// The user answered the end-of-session task question.
struct SessionOutboxOutcome {
    // A fresh identifier of this answer.
    QUuid answerID{};
    SessionOutboxPomoRef pomo = SessionOutboxPomoRef::client(QUuid());
    TaskOutcome taskOutcome = TaskOutcome::Achieved;
    // When the pomo's row ends (its scheduled end), when known.
    std::optional<QDateTime> endsAt{};
    // While set, the answer is held back and not sent before this instant.
    std::optional<QDateTime> heldUntil{};

    friend bool operator==(const SessionOutboxOutcome &, const SessionOutboxOutcome &) = default;
};
