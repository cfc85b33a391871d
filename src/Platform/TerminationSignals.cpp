#include "Platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void (*s_firstOnTermination)(int signal) = nullptr;

} // namespace

int TerminationSignals::s_fds[2] = {-1, -1};

void TerminationSignals::install(QObject *parent)
{
    if (!catchSignals(nullptr))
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
    // Only async-signal-safe work here: hand the number to the event loop.
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(s_fds[0], &byte, 1);
}

TerminationSignals *TerminationSignals::watch(QObject *parent)
{
    return s_fds[1] == -1 ? nullptr : new TerminationSignals(parent);
}

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
    , m_notifier(new QSocketNotifier(s_fds[1], QSocketNotifier::Read, this))
{
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
}

void TerminationSignals::handle(int signal)
{
    const int interrupted = errno;
    if (s_firstOnTermination)
        s_firstOnTermination(signal);
    handOn(signal);
    errno = interrupted;
}

void TerminationSignals::readSignal()
{
    char byte = 0;
    if (::read(s_fds[1], &byte, 1) == 1)
        emit received(int(byte));
}
