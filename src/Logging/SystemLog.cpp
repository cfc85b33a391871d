/*
 * Routes one finished log line to the journal, to the Qt message router or to Qt's category
 * logging. write() tries the journal first and goes on to the Qt side only when no journal is
 * available or standard error is a terminal. The small switches translate the log type for each
 * destination. isEnabled() answers from the category's Qt level; write() does not call it, so a
 * caller that wants filtering asks first.
 */
#include "Logging/SystemLog.h"

#include "Logging/QtMessageRouter.h"

#include <QFileInfo>
#include <QtGlobal>

#include <syslog.h>
#include <unistd.h>
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

namespace SystemLog {

bool isEnabled(const QLoggingCategory &category, Logger::SystemLogType type)
{
    switch (type) {
    case Logger::SystemLogType::Debug:
        return category.isDebugEnabled();
    case Logger::SystemLogType::Info:
        return category.isInfoEnabled();
    case Logger::SystemLogType::Default:
        return category.isWarningEnabled();
    case Logger::SystemLogType::Error:
        return category.isCriticalEnabled();
    }
    return true;
}

bool journalAvailable()
{
    // The static makes the first call's answer final: a journal socket that appears later is not
    // noticed. An unset or non-numeric variable reads as 0 and leaves the journal allowed.
    static const bool available = qEnvironmentVariableIntValue("QT_FORCE_STDERR_LOGGING") == 0
        && QFileInfo::exists(QStringLiteral("/run/systemd/journal/socket"));
    return available;
}

static int priority(Logger::SystemLogType type)
{
    switch (type) {
    case Logger::SystemLogType::Debug:
        return LOG_DEBUG;
    case Logger::SystemLogType::Info:
        return LOG_INFO;
    case Logger::SystemLogType::Default:
        // Qt has no notice level, so Default is a notice in the journal but a warning on the Qt
        // side.
        return LOG_NOTICE;
    case Logger::SystemLogType::Error:
        return LOG_ERR;
    }
    return LOG_NOTICE;
}

static QtMsgType messageType(Logger::SystemLogType type)
{
    switch (type) {
    case Logger::SystemLogType::Debug:
        return QtDebugMsg;
    case Logger::SystemLogType::Info:
        return QtInfoMsg;
    case Logger::SystemLogType::Default:
        return QtWarningMsg;
    case Logger::SystemLogType::Error:
        return QtCriticalMsg;
    }
    return QtWarningMsg;
}

void write(const QLoggingCategory &category, Logger::SystemLogType type, const QString &component, const QString &text)
{
    if (journalAvailable()) {
        const QByteArray message = text.toUtf8();
        const QByteArray comp = component.toUtf8();
        // The nullptr ends the variable argument list and must stay last. A `%s` stops at the
        // first NUL in its text.
        sd_journal_send("MESSAGE=%s", message.constData(), "PRIORITY=%i", priority(type),
                        "SYSLOG_IDENTIFIER=wendelbrook", "WENDELBROOK_SUBSYSTEM=%s", Logger::kSubsystem,
                        "WENDELBROOK_CATEGORY=%s", comp.constData(), nullptr);
        // Someone started it from a terminal: show the lines there too.
        static const bool stderrIsTerminal = isatty(STDERR_FILENO) == 1;
        if (!stderrIsTerminal)
            return;
    }
    if (QtMessageRouter::isHandling()) {
        QtMessageRouter::writeBelow(messageType(type), category.categoryName(), text);
        return;
    }
    // These macros check the category themselves, so a disabled level prints nothing here.
    // noquote() keeps the text from being quoted and escaped.
    switch (type) {
    case Logger::SystemLogType::Debug:
        qCDebug(category).noquote() << text;
        break;
    case Logger::SystemLogType::Info:
        qCInfo(category).noquote() << text;
        break;
    case Logger::SystemLogType::Default:
        qCWarning(category).noquote() << text;
        break;
    case Logger::SystemLogType::Error:
        qCCritical(category).noquote() << text;
        break;
    }
}

} // namespace SystemLog
