#include "Platform/ChildProgramEnd.h"

#include "Logging/Logger.h"
#include "Platform/TerminationSignals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t s_watched = 0;
volatile std::sig_atomic_t s_armed = 0;
volatile std::sig_atomic_t s_orphaned = 0;
pid_t s_parent = 0;
const char *s_overdue = "";
std::size_t s_overdueLength = 0;

void endOverdue(int)
{
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, s_overdue, s_overdueLength);
    ::_exit(ChildProgramEnd::kOverdueStatus);
}

void terminationCaught(int)
{
    ChildProgramEnd::began();
}

// The application's death, or job control. The kernel gives an orphan its new parent before
// it sends the parent-death signal.
void continued(int)
{
    const int interrupted = errno;
    if (!s_orphaned && ::getppid() != s_parent) {
        s_orphaned = 1;
        ChildProgramEnd::began();
        TerminationSignals::handOn(SIGCONT);
    }
    errno = interrupted;
}

} // namespace

bool ChildProgramEnd::watch(const char *overdue)
{
    s_overdue = overdue;
    s_overdueLength = std::strlen(overdue);
    s_parent = ::getppid();
    struct sigaction alarmed { };
    alarmed.sa_handler = &endOverdue;
    sigemptyset(&alarmed.sa_mask);
    sigaction(SIGALRM, &alarmed, nullptr);
    TerminationSignals::catchSignals(&terminationCaught);
    // Caught before it is asked for: a parent that dies meanwhile is seen by the handler or
    // by the check below.
    struct sigaction continuedAction { };
    continuedAction.sa_handler = &continued;
    sigemptyset(&continuedAction.sa_mask);
    continuedAction.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &continuedAction, nullptr);
    s_watched = 1;
    ::prctl(PR_SET_PDEATHSIG, SIGCONT);
    return ::getppid() == s_parent;
}

void ChildProgramEnd::onEnd(QObject *context, const char *component, std::function<void()> begin)
{
    TerminationSignals *caught = TerminationSignals::watch(context);
    if (!caught)
        return;
    QObject::connect(caught, &TerminationSignals::received, context, [component, begin](int signal) {
        if (signal == SIGCONT)
            Logger::shared().info(component, "The application has gone; ending");
        else
            Logger::shared().info(component, {"Told to end (signal ", pub(signal), ")"});
        begin();
    });
}

void ChildProgramEnd::began()
{
    if (!s_watched || s_armed)
        return;
    s_armed = 1;
    ::alarm(TerminationSignals::endWithinSeconds());
}

void ChildProgramEnd::over()
{
    if (!s_watched)
        return;
    ::alarm(0);
    // A parent-death signal now would be a SIGCONT in the middle of the runtime's exit, where
    // it cancels the stop a sanitizer's leak check asks of the process, and the check waits
    // for that stop for good (the application's last thread going, after its first).
    ::prctl(PR_SET_PDEATHSIG, 0);
}
