#pragma once

#include "Platform/ContinuousClock.h"

#include <QString>

// What the periodic presence sync tells of the lobby's health. Renewed (heard now, not
// rejoined, no errors) when sync starts on a fresh connection, on every good sync reply
// and on every full presence picture the service pushes.
struct SyncWatchdog {
    // The one refusal reason meaning the service has no channel for this socket.
    static inline const QString kDeadChannelReason = QStringLiteral("unmatched topic");
    static inline const QString kRateLimitedReason = QStringLiteral("rate_limited");
    static constexpr int kErrorLimit = 3;

    // The last time the lobby was heard.
    ContinuousInstant heardAt{};
    // A silence rejoin was made since heardAt was last renewed.
    bool rejoined = false;
    // Failed sync replies since the last renewal, rate limiting not counted.
    int errors = 0;
};
