/*
 * Scrubs each error line before building its key, so lines of one component that differ only in
 * masked parts count as repeats and are sent with firstTime false.
 */
#include "CrashReporting/ErrorReporter.h"

#include "CrashReporting/CrashReportScrubber.h"
#include "CrashReporting/CrashReporter.h"

ErrorReporter::ErrorReporter(Send send)
    : m_send(send ? std::move(send) : Send(&CrashReporter::record))
{
}

void ErrorReporter::report(const QString &component, const QString &message)
{
    const QString text = CrashReportScrubber::scrub(message);
    const QString key = component + QLatin1Char('\n') + text;
    bool firstTime = !m_reported.contains(key);
    if (firstTime)
        m_reported.insert(key);
    m_send(component, text, firstTime);
}
