#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// A pomo of this user ended.
struct SessionOutboxEnd {
    // The pomo's local identifier.
    QUuid clientID{};
    QDateTime endedAt{};
    // True when it ran to its end, false when the user ended it early.
    bool completed = false;
    // The service's id, set only for a pomo taken up from the service rather than started
    // here; the end is then sent by this id alone.
    std::optional<QString> pomoID{};

    friend bool operator==(const SessionOutboxEnd &, const SessionOutboxEnd &) = default;
};
