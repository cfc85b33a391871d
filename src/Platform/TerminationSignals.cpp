#include "Platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void (*s_firstOnTermination)(int signal) = nullptr;

volatile std::sig_atomic_t s_started = 0;
// The signal that armed the watchdog; 0 while it is not armed.
volatile std::sig_atomic_t s_armedBy = 0;

} // namespace

int TerminationSignals::s_fds[2] = {-1, -1};

void TerminationSignals::install(QObject *parent)
{
    if (!catchSignals(&TerminationSignals::watchStart))
        return;
    QObject::connect(watch(parent), &TerminationSignals::received, qApp, [] { QCoreApplication::quit(); });
}

bool TerminationSignals::catchSignals(void (*first)(int signal))
{
    if (s_fds[0] != -1)
        return false;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_fds) != 0) {
        s_fds[0] = s_fds[1] = -1;
        return false;
    }
    // A handler that waited for room would hold the thread it interrupted until the event
    // loop read, which may be never (the loop not running yet, or that very thread).
    ::fcntl(s_fds[0], F_SETFL, ::fcntl(s_fds[0], F_GETFL) | O_NONBLOCK);
    s_firstOnTermination = first;
    struct sigaction action { };
    action.sa_handler = &TerminationSignals::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &action, nullptr);
    return true;
}

void TerminationSignals::handOn(int signal)
{
    if (s_fds[0] == -1)
        return;
    // Only async-signal-safe work here: hand the number to the event loop. With the pair
    // full, signals already wait there, and one is enough to begin the end.
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(s_fds[0], &byte, 1);
}

TerminationSignals *TerminationSignals::watch(QObject *parent)
{
    return s_fds[1] == -1 ? nullptr : new TerminationSignals(parent);
}

void TerminationSignals::startFinished()
{
    s_started = 1;
}

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
    , m_notifier(new QSocketNotifier(s_fds[1], QSocketNotifier::Read, this))
{
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
}

TerminationSignals::~TerminationSignals()
{
    // Gone with the application object, after the programs it started were waited for:
    // what is left of the end (and a sanitized build's leak check) is no start's to cut.
    if (s_armedBy != 0)
        ::alarm(0);
}

void TerminationSignals::handle(int signal)
{
    const int interrupted = errno;
    if (s_firstOnTermination)
        s_firstOnTermination(signal);
    handOn(signal);
    errno = interrupted;
}

unsigned TerminationSignals::endWithinSeconds()
{
#if defined(__SANITIZE_ADDRESS__)
    return 30;
#else
    return 5;
#endif
}

void TerminationSignals::watchStart(int signal)
{
    // Only async-signal-safe work here.
    if (s_started || s_armedBy != 0)
        return;
    s_armedBy = signal;
    struct sigaction overdue { };
    overdue.sa_handler = &TerminationSignals::endOverdue;
    sigemptyset(&overdue.sa_mask);
    sigaction(SIGALRM, &overdue, nullptr);
    ::alarm(endWithinSeconds());
}

void TerminationSignals::endOverdue(int)
{
    static const char line[] = "wendelbrook: the start did not end in time after a termination signal; "
                               "ending without tearing down\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, sizeof line - 1);
    const int signal = s_armedBy;
    struct sigaction fallback { };
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    ::raise(signal);
    // The signal is held back on this thread: end as a shell reports an end by it.
    ::_exit(128 + signal);
}

void TerminationSignals::readSignal()
{
    char byte = 0;
    if (::read(s_fds[1], &byte, 1) == 1)
        emit received(int(byte));
}
