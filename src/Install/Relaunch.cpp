/*
 * Builds a /bin/sh command line and hands it to a starter, which by default launches it detached
 * so that the shell outlives this process.
 */
#include "Install/Relaunch.h"

#include <QCoreApplication>
#include <QProcess>

QStringList Relaunch::arguments(qint64 pid, const QString &path, const std::optional<QString> &link)
{
    const QString wait = QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do /bin/sleep 0.2; done");
    const QString run = link ? QStringLiteral("exec \"$2\" \"$3\"") : QStringLiteral("exec \"$2\"");
    // With -c, the word after the script becomes $0, so "sh" fills that slot and pid, path and
    // link land in $1, $2 and $3.
    QStringList result{QStringLiteral("-c"), wait + QLatin1Char('\n') + run, QStringLiteral("sh"), QString::number(pid),
                       path};
    if (link)
        result.append(*link);
    return result;
}

bool Relaunch::start(const QString &path, const std::optional<QString> &link, const Starter &starter)
{
    const Starter &run = starter ? starter : systemStarter();
    return run(QStringLiteral("/bin/sh"), arguments(QCoreApplication::applicationPid(), path, link));
}

Relaunch::Starter Relaunch::systemStarter()
{
    return [](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments);
    };
}
