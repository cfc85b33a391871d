#pragma once

#include "CrashReporting/ReportBreadcrumb.h"
#include "CrashReporting/ReportEvent.h"

#include <QString>

#include <functional>

// How the reporter is started. It has no automatic sessions, breadcrumbs, network
// capture or performance tracing, so there is nothing of those to switch off.
struct ReporterOptions {
    QString dsn;
    QString release;
    QString environment;
    // Whether the machine's host name goes with events.
    bool sendDefaultPii = false;
    // Called with every event before it is stored for sending; what it returns is sent.
    std::function<ReportEvent(ReportEvent)> beforeSend;
    // Called with every breadcrumb before it joins the trail; what it returns is kept.
    std::function<ReportBreadcrumb(ReportBreadcrumb)> beforeBreadcrumb;
    int maxBreadcrumbs = 100;
};
