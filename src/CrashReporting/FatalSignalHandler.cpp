#include "CrashReporting/FatalSignalHandler.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <csignal>
#include <map>
#include <cstring>
#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static_assert(SIGSEGV == 11 && SIGABRT == 6 && SIGBUS == 7 && SIGFPE == 8 && SIGILL == 4);

namespace {

constexpr int kMaxFrames = 128;
constexpr std::size_t kPathSize = 4096;

// Prepared at install time; the handler only reads them.
char g_partialPath[kPathSize];
char g_recordPath[kPathSize];
char g_header[1024];
std::size_t g_headerLength = 0;
pid_t g_mainThread = 0;
volatile sig_atomic_t g_handling = 0;
alignas(16) char g_alternateStack[64 * 1024];

void writeAll(int fd, const char *data, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written <= 0)
            return;
        data += written;
        length -= std::size_t(written);
    }
}

void writeText(int fd, const char *text)
{
    writeAll(fd, text, std::strlen(text));
}

void writeNumber(int fd, long long value)
{
    char buffer[24];
    char *end = buffer + sizeof buffer;
    char *at = end;
    const bool negative = value < 0;
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    do {
        *--at = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        *--at = '-';
    writeAll(fd, at, std::size_t(end - at));
}

void writeField(int fd, const char *name, long long value)
{
    writeText(fd, name);
    writeText(fd, " ");
    writeNumber(fd, value);
    writeText(fd, "\n");
}

void handleFatalSignal(int signal, siginfo_t *info, void *)
{
    // A second fault while recording (or in another thread at once) goes straight to the
    // default action.
    if (g_handling == 0) {
        g_handling = 1;
        const int fd = ::open(g_partialPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            writeAll(fd, g_header, g_headerLength);
            writeField(fd, "signal", signal);
            writeField(fd, "code", info ? info->si_code : 0);
            const auto thread = static_cast<pid_t>(::syscall(SYS_gettid));
            writeField(fd, "thread", thread);
            writeField(fd, "main", thread == g_mainThread ? 1 : 0);
            char name[17] = {};
            if (::prctl(PR_GET_NAME, name, 0, 0, 0) == 0) {
                writeText(fd, "thread-name ");
                writeText(fd, name);
                writeText(fd, "\n");
            }
            timespec now{};
            ::clock_gettime(CLOCK_REALTIME, &now);
            writeField(fd, "time", now.tv_sec);
            writeText(fd, "backtrace\n");
            void *frames[kMaxFrames];
            const int count = ::backtrace(frames, kMaxFrames);
            ::backtrace_symbols_fd(frames, count, fd);
            ::fsync(fd);
            ::close(fd);
            ::rename(g_partialPath, g_recordPath);
        }
    }
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    // Delivered with the default action as soon as the handler returns.
    ::raise(signal);
}

bool copyPath(char *target, const QByteArray &path)
{
    if (std::size_t(path.size()) >= kPathSize)
        return false;
    std::memcpy(target, path.constData(), std::size_t(path.size()));
    target[path.size()] = '\0';
    return true;
}

// Release and environment names come from the build and the settings; keep them on one
// line each whatever they hold.
QByteArray oneLine(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('\n', ' ').replace('\r', ' ');
    return bytes.left(200);
}

} // namespace

bool FatalSignalHandler::install(const QString &folder, const QString &release, const QString &environment)
{
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        return false;
    const QByteArray base = QFile::encodeName(QDir(folder).absoluteFilePath(
        QStringLiteral("%1-%2").arg(QDateTime::currentMSecsSinceEpoch(), 15, 10, QLatin1Char('0')).arg(::getpid())));
    if (!copyPath(g_partialPath, base + ".partial") || !copyPath(g_recordPath, base + kRecordSuffix))
        return false;
    const QByteArray header = "release " + oneLine(release) + "\nenvironment " + oneLine(environment) + "\n";
    std::memcpy(g_header, header.constData(), std::size_t(header.size()));
    g_headerLength = std::size_t(header.size());
    g_mainThread = ::getpid();

    // The first backtrace() loads the unwinder, which allocates: do it now, not in the
    // handler.
    void *warmUp[4];
    ::backtrace(warmUp, 4);

    stack_t stack{};
    stack.ss_sp = g_alternateStack;
    stack.ss_size = sizeof g_alternateStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = handleFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
    return true;
}

QStringList FatalSignalHandler::records(const QString &folder)
{
    QDir dir(folder);
    QStringList paths;
    // A record still ".partial" belongs to a process that died while writing it; what it
    // holds is still worth a report.
    for (const QString &name : dir.entryList({QLatin1Char('*') + QLatin1String(kRecordSuffix), QStringLiteral("*.partial")},
                                             QDir::Files, QDir::Name))
        paths.append(dir.filePath(name));
    return paths;
}

ReportEvent::Frame FatalSignalHandler::frameFromSymbol(const QString &line)
{
    // "module(symbol+0xoffset)[0xaddress]", "module(+0xoffset)[0xaddress]" or
    // "[0xaddress]"; some C libraries put a space before the address.
    ReportEvent::Frame frame;
    const qsizetype open = line.lastIndexOf(QLatin1Char('['));
    const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
    if (open >= 0 && close > open)
        frame.instructionAddress = line.mid(open + 1, close - open - 1);
    const QString head = (open >= 0 ? line.left(open) : line).trimmed();
    const qsizetype paren = head.lastIndexOf(QLatin1Char('('));
    const QString module = paren >= 0 ? head.left(paren) : head;
    if (!module.isEmpty())
        frame.package = module;
    if (paren >= 0 && head.endsWith(QLatin1Char(')'))) {
        const QString inner = head.mid(paren + 1, head.size() - paren - 2);
        const QString symbol = inner.section(QLatin1Char('+'), 0, 0);
        if (!symbol.isEmpty() && !symbol.startsWith(QLatin1String("_Z"))) {
            // A C name; the demangler would read "f" as the type float.
            frame.function = symbol;
        } else if (!symbol.isEmpty()) {
            int status = 0;
            char *demangled = abi::__cxa_demangle(symbol.toLatin1().constData(), nullptr, nullptr, &status);
            frame.function = status == 0 && demangled ? QString::fromUtf8(demangled) : symbol;
            std::free(demangled);
        }
    }
    return frame;
}

std::optional<ReportEvent> FatalSignalHandler::readRecord(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = file.read(1024 * 1024).split('\n');

    ReportEvent event;
    event.level = QStringLiteral("fatal");
    ReportEvent::Exception exception;
    exception.mechanism = QStringLiteral("signal");
    exception.handled = false;
    ReportEvent::Thread thread;
    thread.crashed = true;
    thread.current = true;
    ReportEvent::StackTrace trace;
    bool inBacktrace = false;
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw);
        if (inBacktrace) {
            if (!line.isEmpty())
                trace.frames.insert(trace.frames.begin(), frameFromSymbol(line));
            continue;
        }
        const QString key = line.section(QLatin1Char(' '), 0, 0);
        const QString value = line.section(QLatin1Char(' '), 1);
        if (key == QLatin1String("release"))
            event.release = value;
        else if (key == QLatin1String("environment"))
            event.environment = value;
        else if (key == QLatin1String("signal"))
            exception.signalNumber = value.toInt();
        else if (key == QLatin1String("thread"))
            thread.id = value.toLongLong();
        else if (key == QLatin1String("main"))
            thread.main = value == QLatin1String("1");
        else if (key == QLatin1String("thread-name"))
            thread.name = value;
        else if (key == QLatin1String("time"))
            event.timestamp = QDateTime::fromSecsSinceEpoch(value.toLongLong(), Qt::UTC);
        else if (key == QLatin1String("backtrace"))
            inBacktrace = true;
    }
    if (!exception.signalNumber)
        return std::nullopt;

    const int signal = *exception.signalNumber;
    static const std::map<int, QString> names{{SIGSEGV, QStringLiteral("SIGSEGV")}, {SIGABRT, QStringLiteral("SIGABRT")},
                                              {SIGBUS, QStringLiteral("SIGBUS")},   {SIGFPE, QStringLiteral("SIGFPE")},
                                              {SIGILL, QStringLiteral("SIGILL")}};
    const auto name = names.find(signal);
    exception.type = name != names.end() ? name->second : QStringLiteral("signal %1").arg(signal);
    exception.value = QStringLiteral("Fatal signal %1 (%2)").arg(signal).arg(QString::fromLocal8Bit(::strsignal(signal)));
    if (!trace.frames.empty())
        exception.stackTrace = trace;
    event.exceptions.push_back(exception);
    event.threads.push_back(thread);
    return event;
}
