#pragma once

#include "CrashReporting/ReportDsn.h"
#include "CrashReporting/ReportEvent.h"

#include <QByteArray>
#include <QDateTime>

// The ingestion protocol's envelope around one event: a header line, an item header
// line and the event's JSON, each ended by a line feed.
class ReportEnvelope {
public:
    static QByteArray make(const ReportEvent &event, const ReportDsn &dsn, const QDateTime &sentAt);
};
