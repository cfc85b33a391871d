#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Starts a new copy of the application once this process has ended: /bin/sh runs a
// fixed script that polls the old process id and then executes the new file. The id, the
// path and the link travel as positional arguments, never as script text, so no path or
// link can inject shell code.
class Relaunch {
public:
    // Starts a program detached with its arguments; false when it could not be started.
    using Starter = std::function<bool(const QString &program, const QStringList &arguments)>;

    // "-c", script, "sh", pid, path[, link].
    static QStringList arguments(qint64 pid, const QString &path, const std::optional<QString> &link);
    // Starts /bin/sh with arguments() for this process; false when it could not start.
    static bool start(const QString &path, const std::optional<QString> &link, const Starter &starter = {});
    static Starter systemStarter();
};
