/*
 * Compares the time since the peer was last heard with the limit, and returns both a change of
 * state and the delay until the next look. m_silent remembers the last verdict, so each change is
 * reported once.
 */
#include "Video/WebRTC/SilenceWatch.h"

#include <algorithm>

using namespace std::chrono;

SilenceWatch::SilenceWatch(milliseconds limit, Clock::time_point start)
    : m_limit(std::max(limit, milliseconds(1)))
    , m_start(start)
{
}

SilenceWatch::Look SilenceWatch::look(Clock::time_point now, std::optional<Clock::time_point> lastHeard)
{
    // A packet time before the start counts as the start.
    const Clock::time_point since = std::max(m_start, lastHeard.value_or(m_start));
    const auto silence = now - since;
    if (silence < m_limit) {
        const std::optional<bool> change = m_silent ? std::optional(false) : std::nullopt;
        m_silent = false;
        // Rounded up so the next look does not come just before the limit: 3799.6 ms left becomes
        // 3800.
        return {change, std::max(ceil<milliseconds>(m_limit - silence), milliseconds(1))};
    }
    const std::optional<bool> change = m_silent ? std::nullopt : std::optional(true);
    m_silent = true;
    // Silent: only the first packet back is news, which is no hurry.
    return {change, std::max(m_limit / 4, milliseconds(10))};
}
