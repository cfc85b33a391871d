#pragma once

#include "Models/SessionParticipant.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// One focus session as the application shows it: the user's own timer or a friend's
// running session. Durations are seconds. Every pomo gets a fresh id when it is built,
// so a pomo rebuilt from unchanged data is a different value.
struct Pomo {
    // With no `timeRemaining`, the whole `duration` is left.
    explicit Pomo(QString hostName, QString activity, double duration,
                  std::optional<double> timeRemaining = std::nullopt, QUuid id = QUuid::createUuid());

    QUuid id;
    QString hostName;
    QString activity;
    double totalDuration = 0;
    double timeRemaining = 0;
    QList<SessionParticipant> participants;
    std::optional<QString> serverID;
    // The session's root pomo: the host's pomo when following someone, else this one.
    std::optional<QString> rootServerID;
    // The service did not name the session's host.
    bool isHostWithheld = false;
    std::optional<QDateTime> endsAt;

    bool isActive() const { return timeRemaining > 0; }

    // Advances the remaining time. With an end time it is read off the wall clock, so
    // irregular ticks never drift; without one a tick is one second.
    void tick(const QDateTime &now);

    friend bool operator==(const Pomo &, const Pomo &) = default;
};
