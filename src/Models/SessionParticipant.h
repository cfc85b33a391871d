#pragma once

#include <QString>
#include <QUuid>

// A person listed inside a Pomo.
struct SessionParticipant {
    QUuid id{};
    QString name{};
    QString activity{};

    friend bool operator==(const SessionParticipant &, const SessionParticipant &) = default;
};
