#pragma once

#include "Models/PodMemberStatus.h"

#include <QDateTime>
#include <QList>
#include <QString>

// A pod's running break, as every member sees it: the host's break end and every member
// with their answer to the ready check, in the host's order. Texts are already cleaned.
struct PodBreak {
    QString hostId{};
    QString hostName{};
    QDateTime endsAt{};
    QList<PodMemberStatus> members{};

    friend bool operator==(const PodBreak &, const PodBreak &) = default;
};
