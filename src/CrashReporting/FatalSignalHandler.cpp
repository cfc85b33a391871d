/*
 * Works across two processes: the one that crashes writes a plain-text record, and a later one
 * turns it into an event. install() fills fixed buffers with the paths, the header and the
 * executable's name before it registers handleFatalSignal(), which then writes through the small
 * write helpers. The record is a run of "key value" lines closed by "backtrace" and the frame
 * lines, and readRecord() depends on that layout. A change to what the handler writes therefore
 * has to be matched in readRecord(), imageFromRecord() or frameFromSymbol().
 */
#include "CrashReporting/FatalSignalHandler.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <map>
#include <cstring>
#include <cxxabi.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// The class declaration spells these numbers out in kSignals without including csignal; the build
// stops on a platform that numbers them differently.
static_assert(SIGSEGV == 11 && SIGABRT == 6 && SIGBUS == 7 && SIGFPE == 8 && SIGILL == 4);

namespace {

constexpr int kMaxFrames = 128;
constexpr std::size_t kPathSize = 4096;

// Prepared at install time; the handler only reads them.
char g_partialPath[kPathSize];
char g_recordPath[kPathSize];
char g_header[1024];
std::size_t g_headerLength = 0;
// The loader names the executable by an empty string.
char g_executablePath[kPathSize];
pid_t g_mainThread = 0;
volatile sig_atomic_t g_handling = 0;
// Stands in for the thread's own stack, which has no room left after an overflow.
alignas(16) char g_alternateStack[64 * 1024];

// write() may take fewer bytes than asked, so the loop goes on from where it stopped. An error or
// a zero ends it silently: the record is then shorter, and the handler carries on.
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

// Builds the digits backwards from the end of the buffer, since printf is not async-signal-safe.
// The longest value, -9223372036854775808, takes 20 of the 24 bytes.
void writeNumber(int fd, long long value)
{
    char buffer[24];
    char *end = buffer + sizeof buffer;
    char *at = end;
    const bool negative = value < 0;
    // Subtracting from zero in unsigned arithmetic gives the magnitude even of the smallest long
    // long, whose negation would overflow as a signed value.
    unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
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

void writeHex(int fd, const unsigned char *bytes, std::size_t length)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    char pair[2];
    for (std::size_t i = 0; i < length; ++i) {
        pair[0] = kDigits[bytes[i] >> 4];
        pair[1] = kDigits[bytes[i] & 0xf];
        writeAll(fd, pair, 2);
    }
}

// Writes the value in hex, most significant byte first, without leading zero bytes. Whole bytes
// are kept, so 0x123 is written as 0x0123 and 0 as 0x00.
void writeAddress(int fd, std::uintptr_t value)
{
    unsigned char bytes[sizeof value];
    for (std::size_t i = 0; i < sizeof value; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * (sizeof value - 1 - i)));
    std::size_t first = 0;
    while (first + 1 < sizeof value && bytes[first] == 0)
        ++first;
    writeText(fd, "0x");
    writeHex(fd, bytes + first, sizeof value - first);
}

// The GNU build id among an object's notes, which names its exact file: the one to
// symbolize its frames with.
bool findBuildId(const dl_phdr_info &info, const unsigned char *&id, std::size_t &length)
{
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr) &header = info.dlpi_phdr[i];
        if (header.p_type != PT_NOTE)
            continue;
        // Notes in a segment aligned to 8 pad their name and description to 8 bytes.
        const std::size_t align = header.p_align == 8 ? 8 : 4;
        // Rounds up to the next multiple of align: with 4, a size of 5 becomes 8 and a size of 4
        // stays 4.
        const auto padded = [align](std::size_t size) { return (size + align - 1) & ~(align - 1); };
        const auto *at = reinterpret_cast<const unsigned char *>(info.dlpi_addr + header.p_vaddr);
        const unsigned char *end = at + header.p_memsz;
        while (std::size_t(end - at) >= sizeof(ElfW(Nhdr))) {
            const auto *note = reinterpret_cast<const ElfW(Nhdr) *>(at);
            const unsigned char *name = at + sizeof(ElfW(Nhdr));
            const unsigned char *description = name + padded(note->n_namesz);
            if (description > end || std::size_t(end - description) < note->n_descsz)
                break;
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                id = description;
                length = note->n_descsz;
                return true;
            }
            at = description + padded(note->n_descsz);
        }
    }
    return false;
}

struct ImageSearch {
    int fd;
    void *const *frames;
    int count;
};

// Writes "image <load address> <size> <build id or -> <path>" for an object that holds one
// of the frames. backtrace_symbols names only the functions an object exports, and the
// executable exports few: with where each object lay and which file it is, every frame's
// address can be turned into a function and a line offline.
int writeImageOfFrames(dl_phdr_info *info, std::size_t, void *data)
{
    const auto &search = *static_cast<const ImageSearch *>(data);
    // Start values that the first PT_LOAD header replaces; an object with none keeps low above
    // high and is left out.
    std::uintptr_t low = UINTPTR_MAX;
    std::uintptr_t high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &header = info->dlpi_phdr[i];
        if (header.p_type == PT_LOAD) {
            low = std::min<std::uintptr_t>(low, header.p_vaddr);
            high = std::max<std::uintptr_t>(high, header.p_vaddr + header.p_memsz);
        }
    }
    if (low >= high)
        return 0;
    // The span runs from the lowest to the highest loaded byte, gaps included. Segments at 0x0
    // with size 0x1000 and at 0x3000 with size 0x500 give low 0x0 and high 0x3500, so the image is
    // 0x3500 bytes long from its load address.
    const std::uintptr_t start = info->dlpi_addr + low;
    const std::uintptr_t end = info->dlpi_addr + high;
    bool holdsFrame = false;
    for (int i = 0; i < search.count && !holdsFrame; ++i) {
        const auto address = reinterpret_cast<std::uintptr_t>(search.frames[i]);
        holdsFrame = address >= start && address < end;
    }
    // Returning 0 makes dl_iterate_phdr go on to the next object; any other value would end the
    // walk before later images are written.
    if (!holdsFrame)
        return 0;
    writeText(search.fd, "image ");
    writeAddress(search.fd, start);
    writeText(search.fd, " ");
    writeAddress(search.fd, end - start);
    writeText(search.fd, " ");
    const unsigned char *id = nullptr;
    std::size_t length = 0;
    if (findBuildId(*info, id, length) && length > 0)
        writeHex(search.fd, id, length);
    else
        writeText(search.fd, "-");
    // The path comes last because it may hold spaces: imageFromRecord() takes everything after the
    // third space as the path.
    writeText(search.fd, " ");
    writeText(search.fd, info->dlpi_name && info->dlpi_name[0] ? info->dlpi_name : g_executablePath);
    writeText(search.fd, "\n");
    return 0;
}

void handleFatalSignal(int signal, siginfo_t *info, void *)
{
    // A second fault while recording (or in another thread at once) goes straight to the
    // default action.
    if (g_handling == 0) {
        g_handling = 1;
        // Written under the .partial name and renamed at the end, so a .crash file is one whose
        // writing got through all its steps. Mode 0600 lets only the owner read it.
        const int fd = ::open(g_partialPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            writeAll(fd, g_header, g_headerLength);
            writeField(fd, "signal", signal);
            writeField(fd, "code", info ? info->si_code : 0);
            const auto thread = static_cast<pid_t>(::syscall(SYS_gettid));
            writeField(fd, "thread", thread);
            writeField(fd, "main", thread == g_mainThread ? 1 : 0);
            // The kernel gives at most 16 bytes with the terminator; the 17th stays zero.
            char name[17] = {};
            if (::prctl(PR_GET_NAME, name, 0, 0, 0) == 0) {
                writeText(fd, "thread-name ");
                writeText(fd, name);
                writeText(fd, "\n");
            }
            timespec now{};
            ::clock_gettime(CLOCK_REALTIME, &now);
            writeField(fd, "time", now.tv_sec);
            void *frames[kMaxFrames];
            // The array fills from the innermost call outwards, the handler's own frames first, so
            // a stack deeper than 128 loses its outermost frames.
            const int count = ::backtrace(frames, kMaxFrames);
            // Like backtrace_symbols_fd below, this reads the loader's list of objects and
            // allocates nothing.
            ImageSearch search{fd, frames, count};
            ::dl_iterate_phdr(writeImageOfFrames, &search);
            // Must stay the last key: readRecord() takes every non-empty line after it for a
            // frame.
            writeText(fd, "backtrace\n");
            ::backtrace_symbols_fd(frames, count, fd);
            ::fsync(fd);
            ::close(fd);
            ::rename(g_partialPath, g_recordPath);
        }
    }
    // Without this the raised signal would enter the handler again instead of ending the process.
    struct sigaction defaultAction { };
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    // Delivered with the default action as soon as the handler returns.
    ::raise(signal);
}

// Answers false for a path of 4096 bytes or more, as the terminator needs a place too; 4095 is the
// longest that fits.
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
    // With both texts at 200 bytes, the header built in install() comes to at most 8 + 200 + 13 +
    // 200 + 1 = 422 bytes, which fits the 1024 of g_header.
    return bytes.left(200);
}

// "<load address> <size> <build id or -> <path>", as writeImageOfFrames wrote it.
ReportEvent::DebugImage imageFromRecord(const QString &value)
{
    ReportEvent::DebugImage image;
    image.imageAddress = value.section(QLatin1Char(' '), 0, 0);
    bool sized = false;
    // Base 16 accepts the 0x prefix: "0x3500" gives 13568. A size that does not parse leaves
    // imageSize as it was.
    const qint64 size = value.section(QLatin1Char(' '), 1, 1).toLongLong(&sized, 16);
    if (sized)
        image.imageSize = size;
    const QString id = value.section(QLatin1Char(' '), 2, 2);
    if (!id.isEmpty() && id != QLatin1String("-"))
        image.codeId = id;
    const QString path = value.section(QLatin1Char(' '), 3);
    if (!path.isEmpty())
        image.codeFile = path;
    return image;
}

} // namespace

bool FatalSignalHandler::install(const QString &folder, const QString &release, const QString &environment)
{
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        return false;
    // Fifteen zero-padded digits make name order time order, which records() relies on: 1234 ms in
    // process 77 gives 000000000001234-77.
    const QByteArray base = QFile::encodeName(QDir(folder).absoluteFilePath(
        QStringLiteral("%1-%2").arg(QDateTime::currentMSecsSinceEpoch(), 15, 10, QLatin1Char('0')).arg(::getpid())));
    if (!copyPath(g_partialPath, base + ".partial") || !copyPath(g_recordPath, base + kRecordSuffix))
        return false;
    const QByteArray header = "release " + oneLine(release) + "\nenvironment " + oneLine(environment) + "\n";
    std::memcpy(g_header, header.constData(), std::size_t(header.size()));
    g_headerLength = std::size_t(header.size());
    // On Linux the main thread's id equals the process id, whichever thread calls install().
    g_mainThread = ::getpid();
    // readlink() adds no terminator, hence the byte held back here and the zero set below; a
    // failure leaves an empty path.
    const ssize_t executableLength = ::readlink("/proc/self/exe", g_executablePath, kPathSize - 1);
    g_executablePath[executableLength > 0 ? executableLength : 0] = '\0';

    // The first backtrace() loads the unwinder, which allocates: do it now, not in the
    // handler.
    void *warmUp[4];
    ::backtrace(warmUp, 4);

    // sigaltstack() applies to the calling thread, and SA_ONSTACK below makes the handler run on
    // this stack there.
    stack_t stack{};
    stack.ss_sp = g_alternateStack;
    stack.ss_size = sizeof g_alternateStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action { };
    action.sa_sigaction = handleFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // Has to be the last step: from here a signal may arrive at any moment, and the handler reads
    // the buffers filled above.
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
    for (const QString &name : dir.entryList(
             {QLatin1Char('*') + QLatin1String(kRecordSuffix), QStringLiteral("*.partial")}, QDir::Files, QDir::Name))
        paths.append(dir.filePath(name));
    return paths;
}

ReportEvent::Frame FatalSignalHandler::frameFromSymbol(const QString &line)
{
    // "module(symbol+0xoffset)[0xaddress]", "module(+0xoffset)[0xaddress]" or
    // "[0xaddress]"; some C libraries put a space before the address.
    ReportEvent::Frame frame;
    // The last brackets are taken, so brackets in the module's path are not mistaken for the
    // address. "/opt/app(main+0x1d)[0x401d]" gives address 0x401d, package /opt/app and function
    // main; with "(+0x1d)" the function stays unset.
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
            // The demangler returns memory from malloc, which is freed below; when it fails, the
            // mangled name is kept.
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
            // Each frame goes in front of the earlier ones, turning backtrace()'s innermost-first
            // order into innermost-last: lines A, B, C are stored as C, B, A.
            if (!line.isEmpty())
                trace.frames.insert(trace.frames.begin(), frameFromSymbol(line));
            continue;
        }
        // The key ends at the first space and the rest is the value, so a thread name or path
        // keeps its own spaces. A key with no branch below, such as "code", is passed over.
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
        else if (key == QLatin1String("image"))
            event.debugImages.push_back(imageFromRecord(value));
        else if (key == QLatin1String("backtrace"))
            inBacktrace = true;
    }
    // A record cut off before its signal line gives no event; one cut off later still gives an
    // event with what it holds.
    if (!exception.signalNumber)
        return std::nullopt;

    const int signal = *exception.signalNumber;
    static const std::map<int, QString> names{{SIGSEGV, QStringLiteral("SIGSEGV")},
                                              {SIGABRT, QStringLiteral("SIGABRT")},
                                              {SIGBUS, QStringLiteral("SIGBUS")},
                                              {SIGFPE, QStringLiteral("SIGFPE")},
                                              {SIGILL, QStringLiteral("SIGILL")}};
    const auto name = names.find(signal);
    exception.type = name != names.end() ? name->second : QStringLiteral("signal %1").arg(signal);
    exception.value =
        QStringLiteral("Fatal signal %1 (%2)").arg(signal).arg(QString::fromLocal8Bit(::strsignal(signal)));
    if (!trace.frames.empty())
        exception.stackTrace = trace;
    event.exceptions.push_back(exception);
    event.threads.push_back(thread);
    return event;
}
