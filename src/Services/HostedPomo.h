#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// The latest pomo started or taken up on this computer, kept after it ended so that a
// pomo stopped here can be told from one that still runs on the service.
struct HostedPomo {
    // The local pomo's id; for a pomo taken up from the service, a fresh id made then.
    QUuid id{};
    // The scheduled wall-clock end: start plus length here, the service's end when taken up.
    QDateTime endsAt{};
    // The service's id: given when taken up, or once the service confirmed the start.
    std::optional<QString> serverId{};
    // Taken up from presence rather than started here.
    bool isAdopted = false;

    friend bool operator==(const HostedPomo &, const HostedPomo &) = default;
};
