#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// Whether crash and error reporting starts: only with a real endpoint in the build.
class CrashReportStartPolicy {
public:
    // What a build made without an endpoint carries in its place.
    static constexpr const char *kPlaceholder = "{{WENDELBROOK_CRASH_REPORT_ENDPOINT}}";

    // The endpoint, trimmed; nothing for a missing or non-text entry, a blank one, or an
    // unfilled placeholder (any "{{NAME}}").
    static std::optional<QString> dsn(const QVariant &entry);
};
