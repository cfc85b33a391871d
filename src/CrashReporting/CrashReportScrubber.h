#pragma once

#include "CrashReporting/ReportBreadcrumb.h"
#include "CrashReporting/ReportEvent.h"

#include <QString>
#include <QStringView>

#include <optional>

// The last rewrite of everything that leaves the machine in a report: quoted text,
// URLs, e-mail addresses, home-folder user names, bearer tokens, key-and-value secrets,
// long mixed tokens and long numbers. Pure functions with no state; safe on any thread.
//
// Each rewrite is a hand-written scanner rather than a regular expression: every one
// runs in time linear in the text, whatever the text, so a hostile or huge line cannot
// stall the process. The scanners keep the leftmost, non-overlapping matching of the
// patterns they stand for (written above each one in CrashReportScrubber.cpp).
class CrashReportScrubber {
public:
    // The nine text rewrites, in order, each over the output of the one before.
    static QString scrub(const QString &text);

    // Snake-case server reason codes ("not_joinable") that may stay in quotes.
    static bool isMachineReason(QStringView content);

    // The user's name in home-folder paths: "/Users/<name>" and "/home/<name>" keep
    // their prefix with "[user]" for the name; "/root" becomes "/[user]".
    static QString maskHome(const QString &text);

    // Scrubs the message and empties the data map; never drops the breadcrumb.
    static ReportBreadcrumb scrub(ReportBreadcrumb breadcrumb);
    // Scrubs texts and paths, strips user, server name, request, extra data and the
    // device's name; never drops the event.
    static ReportEvent scrub(ReportEvent event);

    static void maskHome(std::optional<ReportEvent::StackTrace> &stackTrace);
};
