/*
 * Puts crash and error reporting together for the process and holds its single client. start()
 * checks the endpoint, prepares the queue, installs the signal handler and creates the client, and
 * only then hands it the crash records of earlier runs, which take the same capture() path as live
 * errors. Error lines come later from the logger's hook by way of ErrorReporter and record(),
 * which does nothing while no client exists. Both ways pass the hooks set in options() before
 * anything is queued.
 */
#include "CrashReporting/CrashReporter.h"

#include "CrashReporting/CrashReportScrubber.h"
#include "CrashReporting/CrashReportStartPolicy.h"
#include "CrashReporting/ErrorReporter.h"
#include "Config/AppConfig.h"
#include "CrashReporting/FatalSignalHandler.h"
#include "CrashReporting/ReportClient.h"
#include "Logging/Logger.h"
#include "Networking/Transport/NetworkHttpTransport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

const QString kCrashReporterComponent = QStringLiteral("crash-reports");

// A function-local static is built on first use, so the slot does not depend on the order in which
// other files' globals are initialised.
std::unique_ptr<ReportClient> &runningClient()
{
    static std::unique_ptr<ReportClient> client;
    return client;
}

} // namespace

CrashReporter::Delivery CrashReporter::defaultDelivery()
{
    Delivery delivery;
    delivery.folder =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/crash-reports");
    delivery.transport = NetworkHttpTransport::make();
    return delivery;
}

ReporterOptions CrashReporter::options(const QString &dsn, const QString &release, const QString &environment)
{
    ReporterOptions options;
    options.dsn = dsn;
    options.release = release;
    options.environment = environment;
    options.sendDefaultPii = false;
    // The client runs these on each event and breadcrumb it takes, so raw text passed straight to
    // capture() or addBreadcrumb() is scrubbed too.
    options.beforeSend = [](ReportEvent event) { return CrashReportScrubber::scrub(std::move(event)); };
    options.beforeBreadcrumb = [](ReportBreadcrumb breadcrumb) {
        return CrashReportScrubber::scrub(std::move(breadcrumb));
    };
    return options;
}

bool CrashReporter::start(const QVariant &endpointEntry, const QString &release, const QString &environment,
                          Delivery delivery)
{
    const std::optional<QString> dsnText = CrashReportStartPolicy::dsn(endpointEntry);
    if (!dsnText)
        return false;
    const std::optional<ReportDsn> dsn = ReportDsn::parse(*dsnText);
    if (!dsn) {
        Logger::shared().warning(kCrashReporterComponent, "The crash-report endpoint is not one the reporter can use");
        return false;
    }
    ReportQueue queue(delivery.folder + QStringLiteral("/pending"), delivery.queueMaxCount, delivery.queueMaxBytes);
    if (!queue.prepare()) {
        Logger::shared().warning(kCrashReporterComponent, "The crash-report folder cannot be used");
        return false;
    }
    // A handler that cannot be installed costs only the crash records: start() goes on, and errors
    // are still reported.
    if (delivery.catchFatalSignals && !FatalSignalHandler::install(delivery.folder, release, environment))
        Logger::shared().warning(kCrashReporterComponent, "Crashes will not be recorded");

    auto &client = runningClient();
    // Every refusal lies above, so a client already running is replaced only here. Just the
    // transport is moved out of the delivery; its folder is still read below.
    client = std::make_unique<ReportClient>(*dsn, options(*dsnText, release, environment), std::move(queue),
                                            std::move(delivery.transport), delivery.timeout);
    for (const QString &path : FatalSignalHandler::records(delivery.folder)) {
        // The trail is set but empty, not unset: capture() attaches this run's breadcrumbs to an
        // event whose list is unset.
        if (std::optional<ReportEvent> crash = FatalSignalHandler::readRecord(path)) {
            // The crash's own trail died with it.
            crash->breadcrumbs = std::vector<ReportBreadcrumb>();
            // The record is the crash's only copy until its event waits in the queue.
            if (!client->capture(std::move(*crash))) {
                Logger::shared().warning(kCrashReporterComponent, "A crash record is kept for a later start");
                continue;
            }
        }
        // Reached after a successful capture and also when the record gave no event, such as one
        // cut off before its signal line.
        QFile::remove(path);
    }
    // Sends what earlier runs left queued even when no crash record was found.
    client->flush();
    return true;
}

QString CrashReporter::releaseName()
{
    return AppConfig::version() + QLatin1Char('+') + AppConfig::buildNumber();
}

bool CrashReporter::startForApplication(const QVariant &endpointEntry, const QString &environment, Delivery delivery)
{
    if (!start(endpointEntry, releaseName(), environment, std::move(delivery))) {
        Logger::shared().info(kCrashReporterComponent, "Crash reports are off");
        return false;
    }
    // The hook owns the reporter, so it lives as long as the hook does.
    auto reporter = std::make_shared<ErrorReporter>();
    Logger::shared().onError = [reporter](const QString &component, const QString &text) {
        reporter->report(component, text);
    };
    return true;
}

void CrashReporter::record(const QString &component, const QString &message, bool asEvent)
{
    ReportClient *reporter = client();
    if (!reporter)
        return;
    // The breadcrumb goes in first, so an event made from the same line can carry it as the last
    // entry of its trail.
    ReportBreadcrumb breadcrumb;
    breadcrumb.level = QStringLiteral("error");
    breadcrumb.category = component;
    breadcrumb.message = message;
    reporter->addBreadcrumb(std::move(breadcrumb));
    if (!asEvent)
        return;
    ReportEvent event;
    event.level = QStringLiteral("error");
    event.message = ReportEvent::Message{message, std::nullopt, {}};
    event.tags = {{QStringLiteral("component"), component}};
    reporter->capture(std::move(event));
}

ReportClient *CrashReporter::client()
{
    return runningClient().get();
}

void CrashReporter::stop()
{
    runningClient().reset();
}
