#pragma once

#include "Logging/Logger.h"

// Writes finished log text to the system journal, with the component as a field of its
// own; where no journal runs, to standard error through Qt's message handler.
namespace SystemLog {
bool isEnabled(const QLoggingCategory &category, Logger::SystemLogType type);
void write(const QLoggingCategory &category, Logger::SystemLogType type, const QString &component, const QString &text);
// Whether lines go to the journal (decided once per process).
bool journalAvailable();
} // namespace SystemLog
