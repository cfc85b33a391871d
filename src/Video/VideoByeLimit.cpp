/*
 * Keeps the noted ids twice, in a queue ordered by time for expiry and in a set for lookup, so the
 * two must change together.
 */
#include "Video/VideoByeLimit.h"

VideoByeLimit::VideoByeLimit(qsizetype capacity)
    : m_capacity(capacity)
{
}

bool VideoByeLimit::admit(const QString &id, ContinuousInstant now, std::chrono::milliseconds interval)
{
    // An id noted exactly `interval` ago has expired.
    while (!m_noted.empty() && now - m_noted.front().second >= interval) {
        m_ids.remove(m_noted.front().first);
        m_noted.pop_front();
    }
    if (m_ids.contains(id) || m_ids.size() >= m_capacity)
        return false;
    m_ids.insert(id);
    m_noted.emplace_back(id, now);
    return true;
}
