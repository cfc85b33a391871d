#pragma once

#include "Models/PresenceState.h"
#include "Networking/Wire/AnyCodable.h"

#include <QString>

// The answer to "set_task_label": the pomo as the service now holds it.
class TaskLabelReply {
public:
    TaskLabelReply() = delete;

    // The reply's pomo (status "focusing"); throws PhoenixError::invalidResponse unless
    // "pomo" is an object about the pomo `pomoId`.
    static PresenceState read(const AnyCodable::Object &response, const QString &pomoId);
};
