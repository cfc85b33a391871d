#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// How long the desktop session has gone without keyboard or pointer input. Linux lets no
// ordinary program watch input globally, so the session's idle time is read instead, from
// whichever desktop service or display extension answers. Main thread only.
class IdleTimeSource {
public:
    virtual ~IdleTimeSource() = default;

    // For the log line that names the source in use.
    virtual QString name() const = 0;
    // The time since the last input, or nothing when the source cannot tell (not running,
    // refused, an unusable answer). Never fails.
    virtual QCoro::Task<std::optional<std::chrono::milliseconds>> idleTime() = 0;
};
