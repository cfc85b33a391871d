#include "Platform/ChildProgram.h"

#include "Logging/Logger.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <sys/types.h>

void ChildProgram::resume(QProcess *process)
{
    // Not reaped yet while it is not NotRunning: the number is still this child's.
    if (process->state() != QProcess::NotRunning && process->processId() > 0)
        ::kill(pid_t(process->processId()), SIGCONT);
}

void ChildProgram::leave(QProcess *process, std::chrono::milliseconds wait, const QString &component,
                         const QString &late)
{
    if (!QCoreApplication::instance()) {
        delete process;
        return;
    }
    process->setParent(QCoreApplication::instance());
    if (process->state() == QProcess::NotRunning) {
        // (Deleted later: this may run inside one of its signals.)
        process->deleteLater();
        return;
    }
    resume(process);
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, process,
                     [process, wait] { process->waitForFinished(int(wait.count())); });
    QTimer::singleShot(wait, process, [process, component, late] {
        Logger::shared().warning(component, late);
        process->kill();
    });
}

void ChildProgram::end(QProcess *process, std::chrono::milliseconds wait, const QString &component, const QString &name)
{
    // Left, it is continued too: a termination waits for that on a stopped program.
    process->terminate();
    leave(process, wait, component, QStringLiteral("%1 did not end when told to; killing it").arg(name));
}
