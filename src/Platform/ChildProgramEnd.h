#pragma once

#include <QObject>

#include <functional>

// How a program the application starts (the web window's, the video program) ends with its
// application, whatever state either is in. SIGTERM, SIGINT and SIGHUP begin the program's
// orderly end on its event loop, and so does the application's death, however it died (a
// kill -9 closes nothing in an orderly way, and a channel someone else still holds open would
// never tell): the kernel then sends the program SIGCONT (PR_SET_PDEATHSIG), which continues a
// stopped process whatever it blocks. Any other signal stays pending on a program stopped by
// SIGSTOP or a job-control stop, which would keep the camera or its window until someone
// continued it. A SIGCONT while the application lives (job control, or the application
// continuing it) changes nothing: the program's parent is still the one it started with. Once
// the end has begun, a watchdog _exit()s a program whose end does not finish in time, so no
// orphan keeps what it holds. The application's side: ChildProgram.
namespace ChildProgramEnd {

// The status of a program whose end did not finish in time, left without tearing down.
inline constexpr int kOverdueStatus = 3;

// First thing in main(), before any other thread: watches from now on. `overdue` (a line,
// kept as given) is written to standard error should the end not finish in time. False when
// the application has gone already: the process was someone else's before the request took
// hold. (An application gone before this runs is not seen here; it closed the program's input.)
bool watch(const char *overdue);

// Once there is an event loop: `begin` runs on it, while `context` lives, for each of those
// ends, logged under `component`.
void onEnd(QObject *context, const char *component, std::function<void()> begin);

// The program's end has begun, however (its input ended too): from the first call it has a
// few seconds. Async-signal-safe; nothing without watch(), as for a program's code run inside
// a test.
void began();

// The end is over but for the runtime's own work at exit (a sanitized build's leak check),
// which may take its time, and which the application's death no longer interrupts.
void over();

} // namespace ChildProgramEnd
