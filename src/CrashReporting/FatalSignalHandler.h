#pragma once

#include "CrashReporting/ReportEvent.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// Records a crash (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) to a file in the report
// folder and lets the signal's default action end the process. The handler uses only
// async-signal-safe calls: everything it needs (the file's path, the release lines) is
// prepared at install time, backtrace() is warmed up then so that it allocates nothing
// later, and the handler runs on its own stack so a stack overflow is recorded too.
// The record holds the frames' addresses, with names where an object exports them, and
// for each object that holds a frame its load address, size, GNU build id and path: enough
// to symbolize every frame offline with the same files. The next start turns each record
// into an event (readRecord: the objects become its debug images) and removes it.
class FatalSignalHandler {
public:
    static constexpr std::array<int, 5> kSignals{11 /*SIGSEGV*/, 6 /*SIGABRT*/, 7 /*SIGBUS*/, 8 /*SIGFPE*/,
                                                 4 /*SIGILL*/};
    static constexpr const char *kRecordSuffix = ".crash";

    // Installs the handler for this process; false when the folder cannot be used.
    static bool install(const QString &folder, const QString &release, const QString &environment);
    // Crash records left in `folder` by earlier processes, oldest first, finished or not.
    static QStringList records(const QString &folder);
    // The crash a record describes, as a fatal event; nothing for an unreadable record.
    static std::optional<ReportEvent> readRecord(const QString &path);
    // One line of backtrace_symbols output as a frame.
    static ReportEvent::Frame frameFromSymbol(const QString &line);
};
