/*
 * Turns events, with the trail of breadcrumbs before them, into stored envelopes and sends these
 * over HTTP in the background. capture() fills in what the event lacks, runs the hook, stores the
 * envelope and asks for a sending round, so its answer tells whether the report was stored, not
 * whether it was sent. One round of flushQueue() runs at a time and takes envelopes singly until
 * the queue is empty or one can be neither delivered nor discarded. What stays queued waits for a
 * later flush().
 */
#include "CrashReporting/ReportClient.h"

#include "CrashReporting/ReportEnvelope.h"
#include "Logging/Logger.h"
#include "Platform/Spawn.h"

#include <QPointer>
#include <QSysInfo>
#include <QUuid>

namespace {

const QString kReportClientComponent = QStringLiteral("crash-reports");

// Texts longer than this are cut: the server truncates them anyway, and the queue is
// bounded.
constexpr qsizetype kMaxText = 8192;

// A text of exactly 8192 characters passes unchanged; one of 8193 becomes its first 8192 and an
// ellipsis.
QString bounded(const QString &text)
{
    return text.size() > kMaxText ? text.left(kMaxText) + QChar(0x2026) : text;
}

} // namespace

ReportClient::ReportClient(ReportDsn dsn, ReporterOptions options, ReportQueue queue, HttpTransport transport,
                           std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent)
    , m_dsn(std::move(dsn))
    , m_options(std::move(options))
    , m_queue(std::move(queue))
    , m_transport(std::move(transport))
    , m_timeout(timeout)
{
}

ReportClient::~ReportClient() = default;

void ReportClient::addBreadcrumb(ReportBreadcrumb breadcrumb)
{
    if (!breadcrumb.timestamp.isValid())
        breadcrumb.timestamp = QDateTime::currentDateTimeUtc();
    // The hook gets the whole text; cutting first could leave it half of something it would have
    // masked.
    if (m_options.beforeBreadcrumb)
        breadcrumb = m_options.beforeBreadcrumb(std::move(breadcrumb));
    if (breadcrumb.message)
        breadcrumb.message = bounded(*breadcrumb.message);
    m_breadcrumbs.push_back(std::move(breadcrumb));
    // A limit of zero or less empties the trail at once, so no breadcrumbs are kept.
    while (int(m_breadcrumbs.size()) > std::max(0, m_options.maxBreadcrumbs))
        m_breadcrumbs.pop_front();
}

std::optional<QString> ReportClient::capture(ReportEvent event)
{
    if (event.eventId.isEmpty())
        event.eventId = QUuid::createUuid().toString(QUuid::Id128);
    if (!event.timestamp.isValid())
        event.timestamp = QDateTime::currentDateTimeUtc();
    if (event.release.isEmpty())
        event.release = m_options.release;
    if (event.environment.isEmpty())
        event.environment = m_options.environment;
    if (!event.breadcrumbs)
        event.breadcrumbs = std::vector<ReportBreadcrumb>(m_breadcrumbs.begin(), m_breadcrumbs.end());
    if (!event.contexts.contains(QStringLiteral("os"))) {
        event.contexts.insert(QStringLiteral("os"),
                              QJsonObject{{QStringLiteral("name"), QSysInfo::kernelType()},
                                          {QStringLiteral("kernel_version"), QSysInfo::kernelVersion()},
                                          {QStringLiteral("distribution"), QSysInfo::prettyProductName()}});
    }
    if (!event.contexts.contains(QStringLiteral("device")))
        event.contexts.insert(QStringLiteral("device"),
                              QJsonObject{{QStringLiteral("arch"), QSysInfo::currentCpuArchitecture()}});
    if (m_options.sendDefaultPii && !event.serverName)
        event.serverName = QSysInfo::machineHostName();

    // Runs after the defaults are filled in, so the hook also sees the trail, the contexts and the
    // server name added above.
    if (m_options.beforeSend)
        event = m_options.beforeSend(std::move(event));
    if (event.message)
        event.message->formatted = bounded(event.message->formatted);
    for (ReportEvent::Exception &exception : event.exceptions) {
        if (exception.value)
            exception.value = bounded(*exception.value);
    }

    const bool queued = m_queue.add(ReportEnvelope::make(event, m_dsn, QDateTime::currentDateTimeUtc()));
    if (!queued)
        Logger::shared().warning(kReportClientComponent, "A report could not be stored for sending");
    flush();
    if (!queued)
        return std::nullopt;
    return event.eventId;
}

void ReportClient::flush()
{
    // A round under way re-reads the queue before each send, so it takes new envelopes.
    if (m_flushing)
        return;
    // Set before the call, because the coroutine may run up to its first wait before control comes
    // back here.
    m_flushing = true;
    Spawn::detached(QStringLiteral("crash-report sending"), flushQueue());
}

QCoro::Task<> ReportClient::flushQueue()
{
    // Turns null if the client is destroyed during the wait for the transport.
    QPointer<ReportClient> self(this);
    bool stopped = false;
    while (!stopped) {
        const QStringList pending = m_queue.pending();
        if (pending.isEmpty())
            break;
        const QString path = pending.front();
        const std::optional<QByteArray> envelope = m_queue.read(path);
        // A file that can be neither read nor removed would be met again and again.
        if (!envelope) {
            stopped = !m_queue.remove(path);
            continue;
        }
        HttpRequest request;
        request.method = "POST";
        request.url = m_dsn.envelopeUrl;
        request.headers.append("Content-Type", "application/x-sentry-envelope");
        request.headers.append("X-Sentry-Auth", m_dsn.authHeader(QString::fromLatin1(kClientName)));
        request.body = *envelope;
        request.timeout = m_timeout;

        std::optional<int> status;
        try {
            const HttpResponse response = co_await m_transport(request);
            status = response.statusCode;
        } catch (...) {
            // Offline, or the server is away: keep it for later.
        }
        // No member may be touched after the wait until this check has passed.
        if (!self)
            co_return;

        if (status && *status >= 200 && *status < 300) {
            // A delivered envelope that cannot be removed ends the round, or the loop would send
            // it again at once.
            stopped = !m_queue.remove(path);
        } else if (status && *status >= 400 && *status < 500 && *status != 408 && *status != 429) {
            // The server will never take this one.
            Logger::shared().warning(kReportClientComponent, {"A report was refused with status ", pub(*status)});
            stopped = !m_queue.remove(path);
        } else {
            // No answer, 408, 429, a 5xx or another status not handled above: the envelope stays,
            // and the round ends rather than retry without a pause.
            stopped = true;
        }
    }
    // Cleared before the signal, so a slot called by it can start a new round.
    m_flushing = false;
    emit flushed(int(m_queue.pending().size()));
}
