#include "Platform/UnreadableCopies.h"

#include "Platform/FileReplacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What stands at the copies' names of path, by number ("<file>.unreadable" is number 0),
// whatever it is: a copy may be a folder, a link or a FIFO that stood at the path, and the
// user may have put anything at one of the names since.
std::map<qint64, QString> copiesOf(const QString &path)
{
    const QFileInfo info(path);
    const QString base = info.fileName() + QLatin1String(UnreadableCopies::kSuffix);
    std::map<qint64, QString> copies;
    const QStringList names =
        QDir(info.absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (name == base) {
            copies.emplace(0, info.absolutePath() + QLatin1Char('/') + name);
        } else if (name.startsWith(base + QLatin1Char('.'))) {
            const QString digits = name.mid(base.size() + 1);
            bool ok = false;
            const qint64 number = digits.toLongLong(&ok);
            // Only the names nextName() gives: one past the last would be counted up from and
            // overflow, and two spellings of one number would leave one copy uncounted.
            if (ok && number > 0 && number <= UnreadableCopies::kLastNumber && digits == QString::number(number))
                copies.emplace(number, info.absolutePath() + QLatin1Char('/') + name);
        }
    }
    return copies;
}

// Nothing once the last number is taken.
std::optional<QString> nextName(const QString &path)
{
    const QString base = path + QLatin1String(UnreadableCopies::kSuffix);
    const auto copies = copiesOf(path);
    if (copies.empty())
        return base;
    const qint64 highest = copies.rbegin()->first;
    if (highest >= UnreadableCopies::kLastNumber)
        return std::nullopt;
    return base + QLatin1Char('.') + QString::number(highest + 1);
}

bool isFolder(const QString &path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A folder kept aside is left whole: what is inside it was never ours to remove.
bool removeCopy(const QString &copy)
{
    if (isFolder(copy))
        return true;
    const QByteArray name = QFile::encodeName(copy);
    return ::unlink(name.constData()) == 0 || errno == ENOENT;
}

void removeOldCopies(const QString &path)
{
    auto copies = copiesOf(path);
    std::erase_if(copies, [](const auto &copy) { return isFolder(copy.second); });
    while (copies.size() > std::size_t(UnreadableCopies::kKept)) {
        removeCopy(copies.begin()->second);
        copies.erase(copies.begin());
    }
}

// Renames `from` to `to` only while nothing stands there.
bool renameToFreeName(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system that cannot rename without replacing: the name was free a moment ago.
    struct stat taken { };
    return ::lstat(to.constData(), &taken) != 0 && errno == ENOENT && ::rename(from.constData(), to.constData()) == 0;
}

} // namespace

std::optional<QString> UnreadableCopies::moveAside(const QString &path)
{
    const std::optional<QString> aside = nextName(path);
    if (!aside)
        return std::nullopt;
    const QByteArray name = QFile::encodeName(*aside);
    if (!renameToFreeName(QFile::encodeName(path), name))
        return std::nullopt;
    // What it holds is the user's, whoever could read it before.
    struct stat info { };
    if (::lstat(name.constData(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0)
        ::chmod(name.constData(), info.st_mode & 0700);
    removeOldCopies(path);
    return aside;
}

std::optional<QString> UnreadableCopies::writeAside(const QString &path, QByteArrayView bytes)
{
    const std::optional<QString> aside = nextName(path);
    if (!aside || FileReplacement::replace(*aside, bytes))
        return std::nullopt;
    removeOldCopies(path);
    return aside;
}

bool UnreadableCopies::removeAll(const QString &path)
{
    bool removed = true;
    for (const auto &[number, copy] : copiesOf(path))
        removed = removeCopy(copy) && removed;
    return removed;
}

bool UnreadableCopies::isVacant(const QString &path)
{
    struct stat info { };
    // A folder on the way that is none leaves no place for anything either.
    return ::lstat(QFile::encodeName(path).constData(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}
