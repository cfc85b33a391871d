#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// A pomo was started on this computer.
struct SessionOutboxStart {
    // The pomo's local identifier, chosen by the focus timer.
    QUuid clientID{};
    QDateTime startedAt{};
    // Its planned length.
    qint64 durationSeconds = 0;
    // Absent when the user gave none; an empty label is sent as it is.
    std::optional<QString> taskLabel{};

    friend bool operator==(const SessionOutboxStart &, const SessionOutboxStart &) = default;
};
