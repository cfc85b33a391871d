#pragma once

#include "Platform/Scheduler.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// How long the desktop session has gone without keyboard or pointer input. Linux lets no
// ordinary program watch input globally, so the session's idle time is read instead, from
// whichever desktop service or display extension answers. Some of them can also say when
// input next comes, which spares the reader from asking again and again while the user is
// away. Main thread only.
class IdleTimeSource {
public:
    virtual ~IdleTimeSource() = default;

    // For the log line that names the source in use.
    virtual QString name() const = 0;
    // The time since the last input, or nothing when the source cannot tell (not running,
    // refused, an unusable answer). Never fails.
    virtual QCoro::Task<std::optional<std::chrono::milliseconds>> idleTime() = 0;

    // Runs `done(true)` on the main thread once, at the next input after the call; or
    // `done(false)` if the watch cannot be kept after all (the service refused it or went
    // away). Never inside the call itself. An empty answer: this source cannot watch, and
    // `done` is dropped. The answered Cancel ends the watch without calling `done`.
    virtual Cancel watchNextInput(std::function<void(bool sawInput)> done)
    {
        (void)done;
        return {};
    }
};
