#pragma once

#include "CrashReporting/ReportDsn.h"
#include "CrashReporting/ReportQueue.h"
#include "CrashReporting/ReporterOptions.h"
#include "Networking/Transport/HttpTransport.h"

#include <QObject>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

// A small client of an error-tracking server's ingestion API. Events are stored in the
// on-disk queue first and sent from there, oldest first, one at a time; an envelope the
// server did not take stays queued until the next send or the next start. Main thread
// only. It never logs at error level: its own troubles must not become reports.
class ReportClient : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{15'000};
    static constexpr const char *kClientName = "wendelbrook.reporter/1.0";

    ReportClient(ReportDsn dsn, ReporterOptions options, ReportQueue queue, HttpTransport transport,
                 std::chrono::milliseconds timeout = kDefaultTimeout, QObject *parent = nullptr);
    ~ReportClient() override;

    const ReporterOptions &options() const { return m_options; }

    void addBreadcrumb(ReportBreadcrumb breadcrumb);
    // Completes the event (id, time, release, environment, trail, platform context),
    // passes it through the before-send hook, queues it and starts sending. Answers the
    // event's id, or nothing when it could not be queued (the event is then lost unless
    // the caller keeps its source).
    std::optional<QString> capture(ReportEvent event);
    // Sends what is queued, unless a send is already under way.
    void flush();
    bool isFlushing() const { return m_flushing; }

signals:
    // A round of sending ended; `remaining` envelopes are still queued.
    void flushed(int remaining);

private:
    QCoro::Task<> flushQueue();

    ReportDsn m_dsn;
    ReporterOptions m_options;
    ReportQueue m_queue;
    HttpTransport m_transport;
    std::chrono::milliseconds m_timeout;
    std::deque<ReportBreadcrumb> m_breadcrumbs;
    bool m_flushing = false;
};
