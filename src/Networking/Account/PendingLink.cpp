#include "Networking/Account/PendingLink.h"

PendingLink::PendingLink(std::function<void(const QUrl &)> open)
    : m_open(std::move(open))
{
}

void PendingLink::deliver(const QUrl &url)
{
    if (m_isReady) {
        if (m_open)
            m_open(url);
        return;
    }
    m_url = url;
}

void PendingLink::markReady()
{
    m_isReady = true;
    if (!m_url)
        return;
    const QUrl url = *m_url;
    m_url.reset();
    if (m_open)
        m_open(url);
}
