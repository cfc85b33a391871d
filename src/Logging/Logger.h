#pragma once

#include "Logging/LogMessage.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

// The application's one levelled logger. Each line names a lower-case component, which
// becomes the category under the system-log subsystem "com.wendelbrook.mac". The system
// log only ever receives the redacted, token-masked rendering.
class Logger {
public:
    enum class LogLevel { Debug, Info, Warning, Error };
    // The system log's own types; a warning is written at the default type.
    enum class SystemLogType { Debug, Info, Default, Error };

    static constexpr const char *kSubsystem = "com.wendelbrook.mac";

    static Logger &shared();

    explicit Logger(bool testMode = false, std::function<void(const QString &line)> testOutput = {});
    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;

    static QString levelText(LogLevel level);
    static std::optional<LogLevel> levelFromText(const QString &text);
    static SystemLogType systemLogType(LogLevel level);

    static bool parseDebugFlag(const QStringList &arguments);
    void configure(bool isDebug);
    bool isDebugEnabled() const { return m_isDebugEnabled; }

    void debug(const QString &component, const LogMessage &message);
    void info(const QString &component, const LogMessage &message);
    void warning(const QString &component, const LogMessage &message);
    void error(const QString &component, const LogMessage &message);

    // The error hook; receives the redacted, masked text of every error line.
    std::function<void(const QString &component, const QString &text)> onError;
    // When set, receives the system-log text in place of the system log.
    std::function<void(LogLevel, const QString &component, const QString &text)> systemSink;
    bool systemLogRevealsValues = false;

    // "<domain> code <code>" for a failure; used inside log messages.
    static QString summary(const std::exception &error);
    static QString summary(const std::exception_ptr &error);

    // The system-log category of a component, created on first use and kept.
    const QLoggingCategory &systemLogger(const QString &component);
    std::size_t systemLoggerCount() const { return m_systemLoggers.size(); }

private:
    struct SystemLogHandle {
        QByteArray name;
        std::unique_ptr<QLoggingCategory> category;
    };

    void log(LogLevel level, const QString &component, const LogMessage &message);
    void writeToSystemLog(LogLevel level, const QString &component, const QString &text);

    bool m_isDebugEnabled = false;
    const bool m_testMode;
    const std::function<void(const QString &)> m_testOutput;
    std::map<QString, SystemLogHandle> m_systemLoggers;
};
