#pragma once

#include <chrono>
#include <optional>

// Tells when a link's peer has gone silent: nothing heard from it for `limit`, counted from
// its last packet (or from the link's start, before any), interrupts the link, and the next
// packet restores it. The link looks again when told; between packets that is when the
// silence would reach the limit, so an interruption is known on time, not a check later.
class SilenceWatch {
public:
    using Clock = std::chrono::steady_clock;

    struct Look {
        // Interrupted (true) or restored (false), when that changed at this look.
        std::optional<bool> change;
        // When to look next, from now.
        std::chrono::milliseconds next;

        friend bool operator==(const Look &, const Look &) = default;
    };

    SilenceWatch(std::chrono::milliseconds limit, Clock::time_point start);

    Look look(Clock::time_point now, std::optional<Clock::time_point> lastHeard);
    bool isSilent() const { return m_silent; }

private:
    std::chrono::milliseconds m_limit;
    Clock::time_point m_start;
    bool m_silent = false;
};
