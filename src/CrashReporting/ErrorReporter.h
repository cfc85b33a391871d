#pragma once

#include <QSet>
#include <QString>

#include <functional>

// Turns error log lines into reports: every line a breadcrumb, and the first line of
// each component and scrubbed text in this run a full event too.
class ErrorReporter {
public:
    using Send = std::function<void(const QString &component, const QString &message, bool firstTime)>;

    // By default sends through CrashReporter::record.
    explicit ErrorReporter(Send send = {});

    // The logger's error hook: the text arrives redacted and token-masked.
    void report(const QString &component, const QString &message);

    const QSet<QString> &reported() const { return m_reported; }

private:
    Send m_send;
    // component + "\n" + scrubbed text; only grows.
    QSet<QString> m_reported;
};
