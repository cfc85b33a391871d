#pragma once

#include <QString>

#include <chrono>

class QProcess;

// Programs the application starts and talks to (the web window's, the video program). The
// programs' side: ChildProgramEnd.
namespace ChildProgram {

// Continues `process` should it be stopped (a debugger's or a job-control stop): a stopped
// program acts on nothing it is told, neither the end of its input nor a termination, until
// it is continued. Whoever tells a program to end calls this too.
void resume(QProcess *process);

// Leaves `process`, already told to end (its input closed, or terminated), to do so
// without waiting for it (continued, should it be stopped): it is killed should it not have ended within `wait` (with `late`
// logged under `component`), and its process object deleted once it has. The object goes to
// the application, so it outlives whoever started it; an application that quits meanwhile
// gives it that long too, before the object's own end would kill it. Nothing of the
// process's signals may reach its former owner any more.
void leave(QProcess *process, std::chrono::milliseconds wait, const QString &component, const QString &late);

// Ends a program that cannot be talked to (it did not greet or answer in time, or said what
// cannot be read): continued and terminated now, and killed after `wait` should it still be
// there (a hung program does not act on a termination).
void end(QProcess *process, std::chrono::milliseconds wait, const QString &component, const QString &name);

} // namespace ChildProgram
