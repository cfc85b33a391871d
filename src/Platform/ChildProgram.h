#pragma once

#include <QString>

#include <chrono>

class QProcess;

// Programs the application starts and talks to (the web window's, the video program).
namespace ChildProgram {

// Leaves `process`, already told to end (its input closed, or terminated), to do so
// without waiting for it: it is killed should it not have ended within `wait` (with `late`
// logged under `component`), and its process object deleted once it has. The object goes to
// the application, so it outlives whoever started it; an application that quits meanwhile
// gives it that long too, before the object's own end would kill it. Nothing of the
// process's signals may reach its former owner any more.
void leave(QProcess *process, std::chrono::milliseconds wait, const QString &component, const QString &late);

// Ends a program that cannot be talked to (it did not greet or answer in time, or said what
// cannot be read): terminated now, and killed after `wait` should it still be there (a
// stopped or hung program does not act on a termination).
void end(QProcess *process, std::chrono::milliseconds wait, const QString &component, const QString &name);

} // namespace ChildProgram
