#include "CrashReporting/ReportQueue.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSuffix = QStringLiteral(".envelope");

} // namespace

ReportQueue::ReportQueue(QString folder, int maxCount, qint64 maxBytes)
    : m_folder(std::move(folder))
    , m_maxCount(maxCount)
    , m_maxBytes(maxBytes)
{
}

bool ReportQueue::prepare() const
{
    if (!QDir().mkpath(m_folder))
        return false;
    return ::chmod(QFile::encodeName(m_folder).constData(), 0700) == 0;
}

bool ReportQueue::add(const QByteArray &envelope)
{
    if (envelope.size() > m_maxBytes || !prepare())
        return false;
    // Names sort in the order envelopes were made: time, process, then a counter.
    const QString name = QStringLiteral("%1-%2-%3")
                             .arg(QDateTime::currentMSecsSinceEpoch(), 15, 10, QLatin1Char('0'))
                             .arg(::getpid(), 10, 10, QLatin1Char('0'))
                             .arg(m_sequence++, 6, 10, QLatin1Char('0'))
        + kSuffix;
    const QString path = m_folder + QLatin1Char('/') + name;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(envelope) != envelope.size() || !file.commit())
        return false;
    trim();
    // Making room goes by name, oldest first: with the clock set back, the new envelope
    // may be the one that went.
    return QFile::exists(path);
}

QStringList ReportQueue::pending() const
{
    QDir dir(m_folder);
    QStringList paths;
    for (const QString &name : dir.entryList({QLatin1Char('*') + kSuffix}, QDir::Files, QDir::Name))
        paths.append(dir.filePath(name));
    return paths;
}

std::optional<QByteArray> ReportQueue::read(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Read at the file's size: a buffer as large as the queue's bound would be held, for
    // every envelope, as long as its sending takes. Never more than one byte past the bound.
    return file.read(std::min(file.size(), m_maxBytes) + 1);
}

bool ReportQueue::remove(const QString &path) const
{
    return QFile::remove(path) || !QFile::exists(path);
}

void ReportQueue::trim() const
{
    QStringList paths = pending();
    qint64 total = 0;
    for (const QString &path : std::as_const(paths))
        total += QFileInfo(path).size();
    while (!paths.isEmpty() && (paths.size() > m_maxCount || total > m_maxBytes)) {
        total -= QFileInfo(paths.front()).size();
        remove(paths.takeFirst());
    }
}
