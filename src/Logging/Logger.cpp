/*
 * Renders each message twice: the system text goes to systemSink or a logging category, the
 * formatted line to the test output. The level methods all funnel into log(), but debug() drops
 * its message first unless configure() switched debugging on. Categories are cached per component
 * without a lock, so calls belong on the main thread. The summary() overloads reduce an exception
 * to a short text for use in messages.
 */
#include "Logging/Logger.h"

#include "Logging/SystemLog.h"
#include "Logging/SummarizedError.h"

#include <QDateTime>

#include <cxxabi.h>
#include <typeinfo>

Logger &Logger::shared()
{
    // Never destroyed: Qt's messages reach it until the process has gone, also from the
    // destructors of other static objects.
    static Logger *const instance = new Logger();
    return *instance;
}

Logger::Logger(bool testMode, std::function<void(const QString &)> testOutput)
    : m_testMode(testMode)
    , m_testOutput(std::move(testOutput))
{
}

QString Logger::levelText(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return QStringLiteral("DEBUG");
    case LogLevel::Info:
        return QStringLiteral("INFO");
    case LogLevel::Warning:
        return QStringLiteral("WARNING");
    case LogLevel::Error:
        return QStringLiteral("ERROR");
    }
    return {};
}

std::optional<Logger::LogLevel> Logger::levelFromText(const QString &text)
{
    // Searching through levelText() keeps both directions in step. The match is exact, so "info"
    // yields nullopt.
    for (LogLevel level : {LogLevel::Debug, LogLevel::Info, LogLevel::Warning, LogLevel::Error}) {
        if (levelText(level) == text)
            return level;
    }
    return std::nullopt;
}

Logger::SystemLogType Logger::systemLogType(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return SystemLogType::Debug;
    case LogLevel::Info:
        return SystemLogType::Info;
    case LogLevel::Warning:
        return SystemLogType::Default;
    case LogLevel::Error:
        return SystemLogType::Error;
    }
    return SystemLogType::Default;
}

bool Logger::parseDebugFlag(const QStringList &arguments)
{
    return arguments.contains(QStringLiteral("--debug"));
}

void Logger::configure(bool isDebug)
{
    m_isDebugEnabled = isDebug;
    if (isDebug && !m_testMode)
        info(QStringLiteral("logger"), "Debug mode enabled");
}

void Logger::debug(const QString &component, const LogMessage &message)
{
    if (!m_isDebugEnabled)
        return;
    log(LogLevel::Debug, component, message);
}

void Logger::info(const QString &component, const LogMessage &message)
{
    log(LogLevel::Info, component, message);
}

void Logger::warning(const QString &component, const LogMessage &message)
{
    log(LogLevel::Warning, component, message);
}

void Logger::error(const QString &component, const LogMessage &message)
{
    log(LogLevel::Error, component, message);
    // Runs after the line is written and renders its own text, so private values stay redacted
    // here even when systemLogRevealsValues is set.
    if (onError)
        onError(component, LogMessage::maskTokens(message.redacted()));
}

void Logger::log(LogLevel level, const QString &component, const LogMessage &message)
{
    const QString time = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    // The flag lifts only the redaction of private values; token masking applies either way.
    const QString systemText = LogMessage::maskTokens(systemLogRevealsValues ? message.full() : message.redacted());
    const QString lineText = LogMessage::maskTokens(message.full());

    QString line;
    if (m_testMode) {
        line = QLatin1Char('[') + time + QStringLiteral("] [") + levelText(level) + QStringLiteral("] ") + component
            + QStringLiteral(": ") + lineText;
    } else {
        static const char *colours[] = {"\x1b[0;36m", "\x1b[0;32m", "\x1b[0;33m", "\x1b[0;31m"};
        static const char16_t *marks[] = {u"\U0001F50D", u"\u2139\uFE0F", u"\u26A0\uFE0F", u"\u274C"};
        // Both arrays are indexed by the enum's value, so their order must follow LogLevel:
        // Warning is 2 and picks the third entry of each. A new level needs an entry in both.
        const int i = int(level);
        line = QString::fromLatin1(colours[i]) + QLatin1Char('[') + time + QStringLiteral("] ")
            + QString::fromUtf16(marks[i]) + QStringLiteral("  [") + levelText(level) + QStringLiteral("] ") + component
            + QLatin1Char(':') + QStringLiteral("\x1b[0m") + QLatin1Char(' ') + lineText;
    }

    if (systemSink)
        systemSink(level, component, systemText);
    else
        writeToSystemLog(level, component, systemText);

    if (m_testOutput)
        m_testOutput(line);
}

const QLoggingCategory &Logger::systemLogger(const QString &component)
{
    auto it = m_systemLoggers.find(component);
    if (it == m_systemLoggers.end()) {
        SystemLogHandle handle;
        // QLoggingCategory keeps the pointer it is given instead of copying the name, so the bytes
        // must live as long as the category. Moving the handle into the map hands over the same
        // heap buffer, and the pointer stays valid.
        handle.name = QByteArray(kSubsystem) + '.' + component.toUtf8();
        handle.category = std::make_unique<QLoggingCategory>(handle.name.constData());
        it = m_systemLoggers.emplace(component, std::move(handle)).first;
    }
    // std::map does not relocate its nodes, so this reference survives later insertions.
    return *it->second.category;
}

void Logger::writeToSystemLog(LogLevel level, const QString &component, const QString &text)
{
    const QLoggingCategory &category = systemLogger(component);
    const SystemLogType type = systemLogType(level);
    if (!SystemLog::isEnabled(category, type))
        return;
    SystemLog::write(category, type, component, text);
}

static QString demangledTypeName(const std::type_info &type)
{
    int status = 0;
    char *name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString out = status == 0 && name ? QString::fromUtf8(name) : QString::fromUtf8(type.name());
    // __cxa_demangle allocates with malloc, so the result is released with free, which also
    // accepts the null of a failed call.
    std::free(name);
    return out;
}

QString Logger::summary(const std::exception &error)
{
    if (const auto *summarized = dynamic_cast<const SummarizedError *>(&error))
        return summarized->summary();
    // typeid on a polymorphic reference gives the thrown class, not std::exception. The text of
    // what() is not included.
    return demangledTypeName(typeid(error)) + QStringLiteral(" code 0");
}

QString Logger::summary(const std::exception_ptr &error)
{
    if (!error)
        return QStringLiteral("unknown code 0");
    try {
        // Rethrowing gives access to the held object. Catching it by reference keeps its real type
        // for the other overload, while something like throw 5 ends in the last branch.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return summary(e);
    } catch (...) {
        return QStringLiteral("unknown code 0");
    }
}
