/*
 * Before markReady() a newer link replaces the held one; afterwards links go straight to the
 * callback.
 */
#include "Networking/Account/PendingLink.h"

PendingLink::PendingLink(std::function<void(const QString &)> open)
    : m_open(std::move(open))
{
}

void PendingLink::deliver(const QString &link)
{
    if (m_isReady) {
        if (m_open)
            m_open(link);
        return;
    }
    m_link = link;
}

void PendingLink::markReady()
{
    m_isReady = true;
    if (!m_link)
        return;
    const QString link = *m_link;
    // Cleared first, so link() is already empty while the callback runs.
    m_link.reset();
    if (m_open)
        m_open(link);
}
