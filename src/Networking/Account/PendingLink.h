#pragma once

#include <QString>

#include <functional>
#include <optional>

// Holds the latest app link that arrives before start-up is done, and releases it once.
// Links travel as the text that arrived: a URL keeps scheme and host in lower case, and
// the router compares them as the link wrote them.
class PendingLink {
public:
    explicit PendingLink(std::function<void(const QString &)> open);

    void deliver(const QString &link);
    void markReady();

    const std::optional<QString> &link() const { return m_link; }

private:
    std::function<void(const QString &)> m_open;
    bool m_isReady = false;
    std::optional<QString> m_link;
};
