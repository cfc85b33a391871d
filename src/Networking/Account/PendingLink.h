#pragma once

#include <QUrl>

#include <functional>
#include <optional>

// Holds the latest app link that arrives before start-up is done, and releases it once.
class PendingLink {
public:
    explicit PendingLink(std::function<void(const QUrl &)> open);

    void deliver(const QUrl &url);
    void markReady();

    bool isReady() const { return m_isReady; }
    const std::optional<QUrl> &url() const { return m_url; }

private:
    std::function<void(const QUrl &)> m_open;
    bool m_isReady = false;
    std::optional<QUrl> m_url;
};
