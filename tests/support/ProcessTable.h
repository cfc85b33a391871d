#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The machine's processes as /proc/<pid>/stat tells them: for tests of programs that start,
// or must end with, others.
namespace ProcessTable {

struct Entry {
    qint64 pid = 0;
    QByteArray name;
    char state = '?';
    qint64 parent = 0;

    // Still there to run: a process that ended but was not reaped yet (a zombie) is not.
    bool isRunning() const { return state != 'Z' && state != 'X'; }
};

inline std::optional<Entry> entry(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const QByteArray text = stat.readAll();
    const qsizetype open = text.indexOf('(');
    const qsizetype close = text.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 2 || fields.at(0).isEmpty())
        return std::nullopt;
    return Entry{pid, text.mid(open + 1, close - open - 1), fields.at(0).at(0), fields.at(1).toLongLong()};
}

inline std::vector<Entry> childrenOf(qint64 parent)
{
    std::vector<Entry> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : entries) {
        bool isPid = false;
        const qint64 pid = name.toLongLong(&isPid);
        if (!isPid)
            continue;
        if (std::optional<Entry> found = entry(pid); found && found->parent == parent)
            children.push_back(*found);
    }
    return children;
}

inline bool isRunning(qint64 pid)
{
    const std::optional<Entry> found = entry(pid);
    return found && found->isRunning();
}

} // namespace ProcessTable
