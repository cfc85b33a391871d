/*
 * Spaces out key frame requests with one timestamp and one waiting flag, so that however many are
 * held back within an interval, a single one follows.
 */
#include "Video/WebRTC/KeyFramePacing.h"

KeyFramePacing::KeyFramePacing(std::chrono::milliseconds interval)
    : m_interval(interval)
{
}

bool KeyFramePacing::due(Clock::time_point now) const
{
    return !m_last || now - *m_last >= m_interval;
}

bool KeyFramePacing::request(Clock::time_point now)
{
    if (!due(now)) {
        m_waiting = true;
        return false;
    }
    m_last = now;
    m_waiting = false;
    return true;
}

bool KeyFramePacing::encoded(Clock::time_point now, bool keyFrame)
{
    if (keyFrame) {
        m_last = now;
        m_waiting = false;
        return false;
    }
    // Going through request() keeps the flag set while the interval still runs and restarts the
    // interval once the request goes out.
    return m_waiting && request(now);
}
