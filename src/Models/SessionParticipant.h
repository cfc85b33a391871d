#pragma once

#include <QString>
#include <QUuid>

// A person listed inside a Pomo.
struct SessionParticipant {
    QUuid id{};
    QString name{};
    QString activity{};
    bool isContact = false;

    friend bool operator==(const SessionParticipant &, const SessionParticipant &) = default;
};
